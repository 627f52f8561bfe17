// The bytes of each message between the application and its page worker.
// A worker of another build would misread a message whose bytes changed, so
// the version both check at the greeting is raised with every change.
#include "kit/web/script/worker_wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kit/web/render/page_render.h"
#include "kit/web/script/script_document.h"

namespace {

using namespace kit;

// The version these bytes are of.
constexpr char kGoldenVersion = 3;

// Turns each byte into two lowercase digits, in order, so the result is twice as long as the input
// and compares directly with the golden strings.
std::string hex(const std::string& bytes) {
  std::string out;
  // Two digits and the terminator that snprintf writes.
  char two[3];
  // Going through unsigned char keeps bytes above 0x7f positive. A signed 0xe6 would be widened to
  // ffffffe6 and cut to "ff" by the buffer size.
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// The page copy shared by frameBytes() and scriptBytes(), so a change in how a node is encoded
// shows in both of those cases. The second node's text is one character but three bytes in UTF-8,
// so a length counted in characters would change the bytes.
ScriptDocument sampleCopy() {
  ScriptDocument copy;
  copy.nodes.push_back({true, 2, "body", "b", "c", "color:red", ""});
  copy.nodes.push_back({false, 0, "", "", "", "", "文"});
  return copy;
}

// The page request as the application sends it: encodeOpen() writes the fields and request() wraps
// them under kPage. Width and height differ, so swapping them changes the bytes.
std::string openBytes() {
  pagerender::OpenRequest open;
  open.html = "<p>";
  open.base = "b";
  open.fileRoot = "/r";
  open.width = 320;
  open.height = 480;
  open.fitWidth = true;
  return workerwire::request(workerwire::kPage, pagerender::encodeOpen(open));
}

// Holds one image and one style, so the layout of a list entry is pinned as well as that of the
// list itself.
std::string updateBytes() {
  pagerender::UpdateRequest update;
  update.size = std::make_pair(320.0, 240.0);
  update.regionTop = 8;
  update.images.push_back({"u", 2, 1, 0.5, nullptr});
  update.styles.emplace_back(1, "x");
  update.more = true;
  return workerwire::request(workerwire::kUpdate, pagerender::encodeUpdate(update));
}

// Goes through workerwire::frame(), which takes no message kind, unlike request(). A refusal is
// set beside page content because only the encoding matters here, and links and wanted images have
// one entry each.
std::string frameBytes() {
  pagerender::FrameInfo f;
  f.refusal = pagerender::Refusal::TooLarge;
  f.title = "t";
  f.layoutWidth = 320;
  f.documentWidth = 320;
  f.documentHeight = 100;
  f.scale = 1;
  f.contentWidth = 320;
  f.contentHeight = 100;
  f.regionHeight = 100;
  f.pixelWidth = 640;
  f.pixelHeight = 200;
  f.links = {{1, 2, 3, 4, "h"}};
  f.wantedImages = {{"w", 640, 480}};
  f.layouts = 1;
  f.copy = sampleCopy();
  return workerwire::frame(pagerender::encodeFrame(f));
}

std::string scriptBytes() {
  return workerwire::request(workerwire::kScript, scriptwire::encodeRequest(1, "1+1", sampleCopy()));
}

// Fills just the result and one style; the answer's remaining state is encoded as its constructor
// leaves it.
std::string answerBytes() {
  kit::ScriptAnswer answer;
  answer.result = "2";
  answer.styles = {{1, "y"}};
  return workerwire::frame(scriptwire::encodeAnswer(answer));
}

TEST(WorkerWireTest, EachMessageKeepsItsBytesUntilTheVersionIsRaised) {
  // The bytes are built while this table is initialised, before the version is compared. Adjacent
  // golden literals join into one string, so their line breaks mean nothing.
  struct Case {
    const char* name;
    std::string bytes;
    const char* golden;
  } cases[] = {
      {"the greeting", workerwire::greeting(), "5203"},
      {"a page to open", openBytes(),
       "3f000000000000005003000000000000003c703e01000000000000006202000000000000002f72000000000000744000"
       "00000000007e4000000000000000400100000000000000"},
      {"an update", updateBytes(),
       "730000000000000055010000000000000000000000000074400000000000006e40010000000000000000000000000020"
       "40010000000000000001000000000000007502000000000000000100000000000000000000000000e03f010000000000"
       "000001000000000000000100000000000000780100000000000000"},
      {"a frame", frameBytes(),
       "2d0100000000000002000000000000000100000000000000744001000000000000000000000000744000000000000059"
       "40000000000000f03f000000000000744000000000000059400000000000000000000000000000594080020000000000"
       "00c8000000000000000100000000000000000000000000f03f0000000000000040000000000000084000000000000010"
       "4001000000000000006801000000000000000100000000000000778002000000000000e0010000000000000100000000"
       "000000010000000000000062000000000000000000000000000000000000000000000002000000000000000200000000"
       "0000000400000000000000626f64790100000000000000620100000000000000630900000000000000636f6c6f723a72"
       "656400000000000000000300000000000000e69687"},
      {"a page script", scriptBytes(),
       "660000000000000053000000000000f03f0300000000000000312b310200000000000000020000000000000004000000"
       "00000000626f64790100000000000000620100000000000000630900000000000000636f6c6f723a7265640000000000"
       "0000000300000000000000e69687"},
      {"a script's answer", answerBytes(),
       "320000000000000001000000000000003200000000000000000000000000000000010000000000000001000000000000"
       "00010000000000000079"},
  };
  // Stops the test here when the version has moved, so one message asks for new goldens instead of
  // a mismatch for each case.
  ASSERT_EQ(workerwire::kVersion, kGoldenVersion)
      << "workerwire::kVersion was raised: write the new bytes of each message here and raise kGoldenVersion";
  // EXPECT lets the loop go on, so a single run prints the new bytes of each message that changed.
  for (const auto& c : cases)
    EXPECT_EQ(hex(c.bytes), c.golden) << "the bytes of " << c.name
                                      << " changed: raise workerwire::kVersion (a worker of an earlier build "
                                         "would misread them), then write the new bytes here";
}

}  // namespace
