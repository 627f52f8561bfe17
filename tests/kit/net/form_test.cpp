/*
 * Checks how request fields become body text, URL-encoded or multipart, and which addresses are
 * accepted for requests. The encoded cases run from a table through one loop, while refusals are
 * checked by the error they fill in. The multipart body is searched for its parts, with the
 * boundary read back from the form.
 */
#include "kit/net/form.h"

#include <gtest/gtest.h>

#include "kit/net/request_manager.h"

namespace {

using kit::Value;

struct FormCase {
  const char* name;
  Value fields;
  // Pairs keep the order the fields are written in, so b stays before a; a nested key is bracketed
  // and then escaped, pwd in postParameter giving postParameter%5Bpwd%5D.
  const char* body;
};

TEST(FormEncoding, FieldsBecomeEscapedPairsInDictionaryOrder) {
  const FormCase cases[] = {
      {"text", Value{{"b", "x y"}, {"a", "1"}}, "b=x%20y&a=1"},
      {"numbers", Value{{"i", 42}, {"d", 1.5}, {"t", true}}, "i=42&d=1.5&t=1"},
      {"reserved", Value{{"q", "a&b=c+d/e?"}}, "q=a%26b%3Dc%2Bd/e?"},
      {"unicode", Value{{"name", "张三"}}, "name=%E5%BC%A0%E4%B8%89"},
      {"nested", Value{{"postParameter", {{"pwd", "x"}, {"n", 2}}}}, "postParameter%5Bpwd%5D=x&postParameter%5Bn%5D=2"},
      {"array", Value{{"ids", Value::array({1, 2})}}, "ids%5B%5D=1&ids%5B%5D=2"},
      {"null", Value{{"a", nullptr}, {"b", "1"}}, "a&b=1"},
      {"empty", Value::object(), ""},
      {"json text field", Value{{"dataJson", R"({"k":"v"})"}}, "dataJson=%7B%22k%22%3A%22v%22%7D"},
  };
  for (const auto& c : cases) {
    auto body = kit::formURLEncode(c.fields);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(*body, c.body) << c.name;
  }
}

TEST(FormEncoding, ValuesWithoutFormTextCannotBeEncoded) {
  kit::Error error;
  EXPECT_FALSE(kit::formURLEncode(Value::array({1}), &error));
  EXPECT_EQ(error.domain, kit::kRequestSerializationErrorDomain);
  Value binary{{"image", Value::binary({1, 2, 3})}};
  EXPECT_FALSE(kit::formURLEncode(binary, &error));
  EXPECT_NE(error.failureReason.find("image"), std::string::npos);
}

TEST(FormEncoding, MultipartBodyHoldsFieldsThenTheFile) {
  kit::MultipartForm form;
  ASSERT_TRUE(form.appendFields(Value{{"accountId", "7"}}));
  // The explicit length keeps the zero byte and the one after it; a plain literal would end at two
  // bytes.
  form.appendFile("file", "head.jpg", "image/jpeg", std::string("\xff\xd8\x00\x01", 4));
  const std::string body = form.body();
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=" + form.boundary());
  const auto field = body.find("name=\"accountId\"\r\n\r\n7\r\n");
  const auto file = body.find("name=\"file\"; filename=\"head.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n");
  // A missing part gives npos, the largest size_t, which as the file's position would satisfy the
  // order check below.
  ASSERT_NE(field, std::string::npos);
  ASSERT_NE(file, std::string::npos);
  EXPECT_LT(field, file);
  EXPECT_NE(body.find(std::string("\xff\xd8\x00\x01", 4)), std::string::npos);
  EXPECT_TRUE(body.ends_with("--" + form.boundary() + "--\r\n"));
}

TEST(FormEncoding, OnlyAbsoluteHttpAddressesMakeRequests) {
  EXPECT_TRUE(kit::isHttpURL("http://127.0.0.1:8080/a"));
  EXPECT_TRUE(kit::isHttpURL("https://example.org"));
  EXPECT_FALSE(kit::isHttpURL("ftp://example.org/a"));
  EXPECT_FALSE(kit::isHttpURL("file:///etc/passwd"));
  EXPECT_FALSE(kit::isHttpURL("http://"));
  EXPECT_FALSE(kit::isHttpURL("http://host/a b"));
  EXPECT_FALSE(kit::isHttpURL("/relative/path"));
}

}  // namespace
