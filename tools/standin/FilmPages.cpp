/*
 * Serves a small film site from strings and holds a local port that refuses connections for the
 * page's offline link. The constructor reserves the port first and then registers three handlers,
 * since the film page's handler takes a copy of the finished offline URL. The handlers do not use
 * the FilmPages object itself, but the film page's one keeps a reference to the server. The socket
 * stays open until the destructor, which is what keeps the port reserved.
 */
#include "FilmPages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace standin {
namespace {

// The poster floats and has no width here, so the text beside it moves once the picture's size is
// known. `clear: both` on h2 starts each section below the poster.
const char* const kStyle = R"css(
body { margin: 0; font-family: "Liberation Sans", "DejaVu Sans", sans-serif; color: #23272b;
       background: #f6f7f9; -webkit-text-size-adjust: none; }
header { background: #27394b; color: #ffffff; padding: 14px 16px 12px; }
header h1 { margin: 0; font-size: 26px; letter-spacing: 0.5px; }
header p { margin: 3px 0 0; font-size: 13px; color: #c4d0db; }
main { padding: 14px 16px 20px; }
.poster { float: left; margin: 2px 14px 6px 0; border-radius: 6px;
          box-shadow: 0 1px 3px rgba(0, 0, 0, 0.35); }
p { font-size: 15px; line-height: 1.45; margin: 0 0 10px; }
h2 { clear: both; font-size: 17px; color: #27394b; margin: 16px 0 6px;
     border-bottom: 1px solid #d9dee3; padding-bottom: 4px; }
ul { margin: 0; padding-left: 20px; font-size: 15px; line-height: 1.6; }
nav a { display: block; margin: 0 0 8px; padding: 10px 12px; font-size: 15px;
        color: #1f6fb2; text-decoration: none; background: #ffffff;
        border: 1px solid #d9dee3; border-radius: 8px; }
)css";

}  // namespace

FilmPages::FilmPages(StandinServer& server) {
  // A port that is bound and never listened on: connections to it are refused at once.
  closedSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one; getsockname() then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The steps run in this order and stop at the first failure, which leaves closedPort_ at 0; the
  // pages are served all the same.
  if (closedSocket_ >= 0 &&
      ::bind(closedSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(closedSocket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // The port arrives in network byte order. Without ntohs(), port 8080 (0x1F90) would read as
    // 36895 (0x901F) on a little-endian machine.
    closedPort_ = ntohs(address.sin_port);
  }

  // Must come after the port is known, because the handler keeps this copy of the text.
  std::string offline = offlineUrl();
  // The facts line is sent without the running time, and the script then completes it: 117 minutes
  // become "1 h 57 min". A browser that runs no scripts keeps the shorter line.
  server.router().Get(kPath, [&server, offline](const httplib::Request&,
                                                httplib::Response& response) {
    // Asked for per request, as the server's address need not be settled while the routes are
    // being registered.
    std::string picture = server.url("/images/alien.png");
    response.set_content(
        "<!doctype html><html><head><title>Alien (1979)</title>"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<link rel=\"stylesheet\" href=\"" +
            std::string(kPath) +
            "/style.css\"></head><body>"
            "<header id=\"top\"><h1>Alien</h1><p id=\"facts\">1979 &middot; Science "
            "fiction</p></header><main>"
            "<img class=\"poster\" src=\"" +
            picture +
            "\" alt=\"\">"
            "<p><b>Alien</b> is a 1979 science-fiction horror film directed by Ridley Scott. The "
            "crew of the commercial space tug <i>Nostromo</i> answer a distress call and meet a "
            "deadly creature.</p>"
            "<h2>Cast</h2><ul><li>Sigourney Weaver as Ripley</li><li>Tom Skerritt as Dallas</li>"
            "<li>John Hurt as Kane</li><li>Ian Holm as Ash</li></ul>"
            "<h2>More</h2><nav>"
            "<a href=\"" +
            std::string(kPath) +
            "/crew\">The crew behind the camera</a>"
            "<a href=\"zub://query/ask?question=Who%20wrote%20Alien%3F\">Ask Zub who wrote it</a>"
            "<a href=\"" +
            offline +
            "\">Reviews (server offline)</a>"
            "<a href=\"#top\">Back to the top</a>"
            "</nav></main>"
            "<script>document.getElementById('facts').textContent = '1979 \\u00b7 Science fiction "
            "\\u00b7 ' + Math.floor(117 / 60) + ' h ' + (117 % 60) + ' min';</script>"
            "</body></html>",
        "text/html; charset=utf-8");
  });
  server.router().Get(std::string(kPath) + "/style.css",
                      [](const httplib::Request&, httplib::Response& response) {
                        response.set_content(kStyle, "text/css; charset=utf-8");
                      });
  server.router().Get(std::string(kPath) + "/crew",
                      [](const httplib::Request&, httplib::Response& response) {
                        response.set_content(
                            "<!doctype html><html><head><title>Alien: the crew</title>"
                            "<meta name=\"viewport\" content=\"width=device-width\">"
                            "<link rel=\"stylesheet\" href=\"" +
                                std::string(kPath) +
                                "/style.css\"></head><body>"
                                "<header><h1>Behind the camera</h1><p>Alien (1979)</p></header>"
                                "<main><ul><li>Director: Ridley Scott</li>"
                                "<li>Writer: Dan O'Bannon</li><li>Music: Jerry Goldsmith</li>"
                                "<li>Design: H. R. Giger</li></ul></main></body></html>",
                            "text/html; charset=utf-8");
                      });
}

// Closing the socket gives the port back, and another program could then listen on it. Keep the
// object alive for as long as the offline link has to fail.
FilmPages::~FilmPages() {
  if (closedSocket_ >= 0) ::close(closedSocket_);
}

// Gives a URL with port 0 when no port could be reserved.
std::string FilmPages::offlineUrl() const {
  return "http://127.0.0.1:" + std::to_string(closedPort_) + "/reviews";
}

}  // namespace standin
