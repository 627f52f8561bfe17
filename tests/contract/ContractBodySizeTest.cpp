// Form bodies up to the service's own cap are read, whatever the HTTP
// library's default limit for url-encoded forms; one byte more is refused
// with HTTP 413, and the service keeps answering.
#include <gtest/gtest.h>
#include <httplib.h>

#include "contract_test.h"
#include "core/KSUserModel.h"
#include "kit/foundation/bytes.h"
#include "support/loopback_client.h"

namespace {

class ContractBodySizeTest : public kstest::ContractTest {
 protected:
  // A picture upload of exactly `size` bytes: a JPEG start, then zeros
  // (whose base64 text needs no escape), padded by a trailing field.
  std::string pictureForm(size_t size) {
    const std::string head =
        "accountId=" + KSUserModel::text(KSUserModel::currentUser()->accountId) + "&imageSuffix=png&base64Image=";
    const std::string tail = "&pad=";
    const size_t room = size - head.size() - tail.size();
    kit::Bytes jpeg(room / 4 * 3, 0);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xE0;
    std::string body = head + kit::base64Text(jpeg.data(), jpeg.size()) + tail;
    body.append(size - body.size(), 'x');
    return body;
  }
};

TEST_F(ContractBodySizeTest, AFormJustUnderTheCapIsReadAndOneJustOverIsRefused) {
  const size_t cap = peer().settings().maxBodyBytes;
  ASSERT_GT(cap, 8192u);
  httplib::Client client = kstest::loopbackClient(peer().port());
  client.set_read_timeout(120, 0);
  client.set_write_timeout(120, 0);
  struct Case {
    const char* name;
    size_t size;
    int status;
    bool result;
  } cases[] = {
      {"the library's own limit and one byte", 8193, 200, true},
      {"just under the cap", cap - 1, 200, true},
      {"just over the cap", cap + 1, 413, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pictureForm(c.size);
    ASSERT_EQ(body.size(), c.size);
    auto res = client.Post(pathOf(Api::UploadAvatar).c_str(), body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    const kit::Value envelope = kit::Value::parse(res->body, nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << res->body.substr(0, 200);
    EXPECT_EQ(envelope["result"], c.result);
  }
  // A chunked body, which names no length, is held to the same cap.
  const std::string over = pictureForm(cap + 1);
  auto chunked = client.Post(
      pathOf(Api::UploadAvatar).c_str(),
      [&over](size_t offset, httplib::DataSink& sink) {
        const size_t n = std::min<size_t>(65536, over.size() - offset);
        sink.write(over.data() + offset, n);
        if (offset + n == over.size()) sink.done();
        return true;
      },
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(chunked) << httplib::to_string(chunked.error());
  EXPECT_EQ(chunked->status, 413);
  EXPECT_FALSE(signInAsDemo()) << "still answering";
}

}  // namespace
