#pragma once

#include <string>

#include "StandinServer.h"

namespace standin {

// The web pages a film list's first title links to, as a real site would serve them: the film's
// page (its style sheet apart, a script that fills in a line, a picture without a stated size, a
// list, and links: to a second page, to a question for Zub, to a server that is down, and back to
// the top of the page), and the page it links to. The server that is down is a port reserved on
// 127.0.0.1 that takes no connection, so its link fails the same way on every machine. Any thread.
//
//   standin::FilmPages films(server);   // serves kPath, kPath + "/style.css", kPath + "/crew"
class FilmPages {
 public:
  static constexpr const char* kPath = "/films/alien";

  explicit FilmPages(StandinServer& server);
  ~FilmPages();
  FilmPages(const FilmPages&) = delete;
  FilmPages& operator=(const FilmPages&) = delete;

  // Where the page's offline link leads.
  std::string offlineUrl() const;

 private:
  int closedSocket_ = -1;
  int closedPort_ = 0;
};

}  // namespace standin
