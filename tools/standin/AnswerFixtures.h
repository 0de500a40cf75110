#pragma once

#include <map>
#include <string>

namespace standin {

// The files of fixtures/answers, built into the program: file name -> contents. Any thread.
const std::map<std::string, std::string>& answerFixtures();

}  // namespace standin
