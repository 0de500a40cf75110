/*
 * Serves a made-up search results page built from the query's "q" value. The constructor registers
 * the route, and resultsPage() writes the question in two forms: HTML-escaped where it is shown,
 * percent-encoded where it goes into a link. The first two results link back to the same route
 * with a longer question, and the third leads to the film page.
 */
#include "SearchService.h"

#include <httplib.h>

#include <cctype>

#include "FilmPages.h"
#include "ui/text/HtmlEscape.h"

namespace standin {
namespace {

// `text` as a query value.
std::string queryValue(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: std::isalnum needs a non-negative value, and c >> 4 must stay
  // within 0 to 15 to index kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Encodes byte by byte, so a space becomes %20 and a two-byte UTF-8 character such as é
      // becomes %C3%A9.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

const char* const kStyle =
    "body{margin:0;font-family:'Liberation Sans','DejaVu Sans',sans-serif;color:#23272b;"
    "background:#f6f7f9}header{background:#2f6f4f;color:#fff;padding:14px 16px 12px}"
    "header h1{margin:0;font-size:20px}header p{margin:4px 0 0;font-size:13px;color:#d2e6da}"
    "main{padding:8px 16px 20px}.result{margin:12px 0 16px}.result a{font-size:17px;"
    "color:#1f6fb2;text-decoration:none}.result .address{font-size:12px;color:#3c7a55;"
    "margin:2px 0}.result p{margin:2px 0;font-size:14px;line-height:1.4}";

}  // namespace

SearchService::SearchService(StandinServer& server) {
  server.router().Get(kPath, [](const httplib::Request& request, httplib::Response& response) {
    // A request without "q" gives an empty string here and so gets the page that asks for a
    // question.
    response.set_content(resultsPage(request.get_param_value("q")), "text/html; charset=utf-8");
  });
}

std::string SearchService::resultsPage(const std::string& question) {
  std::string shown = ui::escapeHtml(question);
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
      (question.empty() ? std::string("Search") : shown + " - Search") +
      "</title><meta name=\"viewport\" content=\"width=device-width\"><style>" + kStyle +
      "</style></head><body><header><h1>Stand-in search</h1><p>Made-up results served by "
      "zub --demo</p></header><main>";
  if (question.empty()) return page + "<p>Type something to search for.</p></main></body></html>";
  // Ends in the encoded question, so that a word can be appended to it: for "tea" the first link
  // asks for "tea%20explained", which arrives as "tea explained".
  std::string again = std::string(kPath) + "?pc=ZUBAPP&form=ZUBQA&q=" + queryValue(question);
  page += "<p>Results for &ldquo;" + shown + "&rdquo;</p>";
  page += "<div class=\"result\"><a href=\"" + again + "%20explained\">" + shown +
          " explained</a><div class=\"address\">search.stand-in/explained</div><p>A short "
          "introduction to " +
          shown + ", written for this demo.</p></div>";
  page += "<div class=\"result\"><a href=\"" + again + "%20history\">The history of " + shown +
          "</a><div class=\"address\">search.stand-in/history</div><p>How " + shown +
          " came to be, in a few made-up paragraphs.</p></div>";
  page += "<div class=\"result\"><a href=\"" + std::string(FilmPages::kPath) +
          "\">Alien (1979)</a><div class=\"address\">films.stand-in/alien</div><p>The stand-in's "
          "film page, whatever was asked.</p></div>";
  return page + "</main></body></html>";
}

}  // namespace standin
