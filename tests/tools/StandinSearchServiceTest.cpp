// The stand-in web search over HTTP: a results page for the question asked, shown as text and
// never as markup, with results that lead to pages the stand-in serves.
#include <httplib.h>

#include <string>

#include <gtest/gtest.h>

#include "FilmPages.h"
#include "SearchService.h"
#include "StandinServer.h"

namespace {

class StandinSearchServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  httplib::Result get(const std::string& target) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(30);
    return client.Get(target);
  }

  standin::StandinServer server_;
  standin::SearchService search_{server_};
  standin::FilmPages films_{server_};
};

TEST_F(StandinSearchServiceTest, TheQuestionAskedGetsAResultsPageThatShowsItAsText) {
  auto reply =
      get("/search/search.aspx?pc=ZUBAPP&form=ZUBQA&q=fish%20%26%20%3Cb%3Echips%3C%2Fb%3E");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = reply->body;
  EXPECT_NE(page.find("<title>fish &amp; &lt;b&gt;chips&lt;/b&gt; - Search</title>"),
            std::string::npos);
  EXPECT_NE(page.find("Results for &ldquo;fish &amp; &lt;b&gt;chips&lt;/b&gt;&rdquo;"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>chips"), std::string::npos) << "no markup of the question's";
  // Its results lead to pages that answer: a related search, and the stand-in's film page.
  EXPECT_NE(page.find("href=\"/search/search.aspx?pc=ZUBAPP&form=ZUBQA&q=fish%20%26%20%3Cb%3E"
                      "chips%3C%2Fb%3E%20explained\""),
            std::string::npos);
  EXPECT_NE(page.find(std::string("href=\"") + standin::FilmPages::kPath + "\""),
            std::string::npos);
  auto film = get(standin::FilmPages::kPath);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->status, 200);
}

TEST_F(StandinSearchServiceTest, WithoutAQuestionThePageSaysSo) {
  for (const char* target : {"/search/search.aspx", "/search/search.aspx?pc=ZUBAPP&q="}) {
    SCOPED_TRACE(target);
    auto reply = get(target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("Type something to search for."), std::string::npos);
  }
}

}  // namespace
