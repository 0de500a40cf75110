#pragma once

#include <string>

#include "StandinServer.h"

namespace standin {

// A stand-in of the web search that an unanswered question offers: kPath answers a results page
// for its "q" (the partner codes "pc" and "form" are taken as they come), with a few made-up
// results that lead to pages the stand-in serves, the question shown as text and never as markup.
// Without a question the page says so. Any thread.
//
//   standin::SearchService search(server);   // ZUB_SEARCH_URL = server.url("")
class SearchService {
 public:
  static constexpr const char* kPath = "/search/search.aspx";

  explicit SearchService(StandinServer& server);

  // The results page for `question`.
  static std::string resultsPage(const std::string& question);
};

}  // namespace standin
