// zub: the question-answering assistant.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printHelp() {
  std::printf(
      "usage: zub [--help]\n"
      "\n"
      "Zub answers questions asked by voice or by typing.\n"
      "This build holds the platform layer only; the application's screens and services\n"
      "arrive in later builds.\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printHelp();
      return 0;
    }
  }
  printHelp();
  return 0;
}
