/*
 * Checks how URL text is split into parts and how parts are encoded back into text. Parsing gives
 * a result that is false for text that is no URL, so the tests assert it before reading through
 * it. Encoding depends on the character set chosen for the place where the text will stand.
 */
#include "kit/foundation/url.h"

#include <gtest/gtest.h>

namespace {

using kit::URL;
using kit::UrlCharacters;

TEST(URLTest, ParsesComponents) {
  auto url = URL::withString("https://me:pw@api.example.cn:8443/app/v1/%E5%81%A5?version=1.2.0&type=iphone&flag#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "me");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->host(), "api.example.cn");
  EXPECT_EQ(url->port(), 8443);
  // The path is given decoded, while percentEncodedPath keeps the escapes as written; the three
  // here are the UTF-8 bytes of one character.
  EXPECT_EQ(url->path(), "/app/v1/健");
  EXPECT_EQ(url->percentEncodedPath(), "/app/v1/%E5%81%A5");
  EXPECT_EQ(url->query(), "version=1.2.0&type=iphone&flag");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->queryValue("type"), "iphone");
  // A name without "=" reads as an empty text, which differs from a name that is absent.
  EXPECT_EQ(url->queryValue("flag"), "");
  EXPECT_FALSE(url->queryValue("none"));
  EXPECT_EQ(url->queryItems().size(), 3u);
}

TEST(URLTest, OtherShapes) {
  auto v6 = URL::withString("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "::1");
  EXPECT_EQ(v6->port(), 8080);

  auto custom = URL::withString("kestova://open?type=chart");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->scheme(), "kestova");
  EXPECT_EQ(custom->host(), "open");
  EXPECT_EQ(custom->path(), "");
  EXPECT_EQ(custom->queryValue("type"), "chart");

  auto tel = URL::withString("tel:13800138000");
  // Without "//" there is no host, so what follows the colon is the path.
  ASSERT_TRUE(tel);
  EXPECT_EQ(tel->scheme(), "tel");
  EXPECT_EQ(tel->path(), "13800138000");

  auto relative = URL::withString("/ios/download/new");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme(), "");
  EXPECT_EQ(relative->path(), "/ios/download/new");
}

TEST(URLTest, TextsThatAreNotUrls) {
  // Port 99999 is above the limit of 65535, and "%4" lacks its second hex digit.
  for (const char* bad : {"", "http://a b.cn/", "http://例子.cn/", "http://x.cn/%zz", "http://x.cn/%4",
                          "http://x.cn:99999/", "http://x.cn:8a/", "http://[::1/", "http://x.cn/\"q\""}) {
    EXPECT_FALSE(URL::withString(bad)) << bad;
  }
}

TEST(URLTest, PercentEncoding) {
  // Component escapes the separators too, so a value holding "&" or "=" cannot split a query;
  // Query leaves them.
  EXPECT_EQ(kit::percentEncode("a b&c=d/e+健", UrlCharacters::Component), "a%20b%26c%3Dd%2Fe%2B%E5%81%A5");
  EXPECT_EQ(kit::percentEncode("a b&c=d/e?", UrlCharacters::Query), "a%20b&c=d/e?");
  EXPECT_EQ(kit::percentEncode("/a b;c", UrlCharacters::Path), "/a%20b%3Bc");
  EXPECT_EQ(kit::percentDecode("a%20b%2B%e5%81%a5"), "a b+健");
  EXPECT_FALSE(kit::percentDecode("%2"));
  EXPECT_FALSE(kit::percentDecode("%g0"));
  std::string odd = "x=1&y=两 个";
  EXPECT_EQ(kit::percentDecode(kit::percentEncode(odd, UrlCharacters::Component)), odd);
}

TEST(URLTest, QueryTextAndAppending) {
  EXPECT_EQ(kit::queryText({{"version", "1.2 beta"}, {"type", "iphone"}, {"flag", std::nullopt}}),
            "version=1.2%20beta&type=iphone&flag");
  auto base = URL::withString("https://h.cn:8443/api?x=1");
  ASSERT_TRUE(base);
  // The new component goes before the query, with its space escaped.
  EXPECT_EQ(base->appendingPathComponent("a b").absoluteString(), "https://h.cn:8443/api/a%20b?x=1");
}

}  // namespace
