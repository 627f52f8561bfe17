/*
 * Checks how the ECG model cuts a growing sample buffer into segments, uploads them as one record
 * and reads back the history. A test feeds buffers through take, moves the fake clock between them
 * where the duration matters, starts an upload and lets it settle before reading the posted JSON.
 * Segments, the length mark and the upload gate live in the model and carry over from call to
 * call, so the order of the takes, resets and uploads decides what is sent.
 */
#include <gtest/gtest.h>

#include <set>

#include "kit/components/progress_hud.h"
#include "records/KSECGDataModel.h"
#include "records_test.h"

namespace {

using kit::Value;
namespace health = kstest::health;

// Byte i holds first + i, wrapping after 255. Two buffers with the same first value therefore
// share their beginning, just as a measurement buffer does while it grows, and the hex text of a
// segment tells which bytes it was cut from.
kit::Bytes samples(size_t count, uint8_t first = 0) {
  kit::Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

class KSECGDataModelTest : public kstest::RecordsTest {
 protected:
  std::shared_ptr<KSECGDataModel> model = std::make_shared<KSECGDataModel>();
  std::shared_ptr<kit::View> hudView = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});

  // Counts the completions and keeps the last error. The handler captures this object's address,
  // so the object has to stay in place until the upload has settled.
  struct Uploaded {
    int calls = 0;
    kit::OptError error;
    KSECGUploadCompletionHandler block() {
      return [this](const kit::OptError& e) {
        ++calls;
        error = e;
      };
    }
  };
  // Takes a segment with a heart rate.
  void take(const kit::Bytes& buffer, const char* rate) {
    // The rate has to be set first, because the model stores its current heartRate with the
    // segment it cuts.
    model->heartRate = rate;
    model->prepareForPostECGData(buffer);
  }
};

TEST_F(KSECGDataModelTest, EachCallTakesTheNewBytesAsOneSegment) {
  EXPECT_TRUE(model->isFirtTimePrepare());
  EXPECT_EQ(model->lastDatalength(), 0);
  EXPECT_FALSE(model->isUploadingGate());
  const kit::Bytes buffer = samples(398);
  // The first call sees bytes 0 to 198 and the second sees all 398, so the second segment is only
  // bytes 199 to 397.
  take(kit::Bytes(buffer.begin(), buffer.begin() + 199), "72");
  EXPECT_FALSE(model->isFirtTimePrepare());
  // The measuring time is that of the first segment; the clock has not moved since the fixture
  // began.
  EXPECT_EQ(model->measureTime, "2015-03-08 10:00:00");
  EXPECT_EQ(model->startMeasureDate(), kit::Date::now());
  take(buffer, "75");
  const Value& segments = model->waveDataArray();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0]["heartRate"], "72");
  EXPECT_EQ(segments[1]["heartRate"], "75");
  // Each byte becomes two hex digits, so 199 bytes give 398 characters. That this equals the
  // length of the whole buffer is a coincidence.
  EXPECT_EQ(segments[0]["ecgValue"].get<std::string>().size(), 398u);
  EXPECT_EQ(segments[1]["ecgValue"].get<std::string>().size(), 398u);
  EXPECT_EQ(segments[0]["ecgValue"].get<std::string>().substr(0, 6), "000102");
  EXPECT_EQ(segments[1]["ecgValue"].get<std::string>().substr(0, 6), "c7c8c9");  // byte 199 on
  // The mark counts raw bytes of the buffer, not hex digits.
  EXPECT_EQ(model->lastDatalength(), 398);

  // An unchanged buffer gives an empty segment; no heart rate gives "".
  model->heartRate.reset();
  model->prepareForPostECGData(buffer);
  ASSERT_EQ(model->waveDataArray().size(), 3u);
  EXPECT_EQ(model->waveDataArray()[2], Value({{"heartRate", ""}, {"ecgValue", ""}}));
  EXPECT_EQ(model->lastDatalength(), 398);
}

TEST_F(KSECGDataModelTest, AShorterBufferGivesAnEmptySegmentAndBecomesTheMark) {
  take(samples(100), "70");
  // With the mark at 100, a buffer of 40 bytes has nothing new to cut. The mark still moves down
  // to 40, so the next buffer of 50 yields ten bytes, starting at 0x80 + 40 = 0xa8.
  take(samples(40, 0x80), "70");
  EXPECT_EQ(model->waveDataArray()[1]["ecgValue"], "");
  EXPECT_EQ(model->lastDatalength(), 40);
  take(samples(50, 0x80), "70");
  EXPECT_EQ(model->waveDataArray()[2]["ecgValue"], "a8a9aaabacadaeafb0b1");  // bytes 40 to 49 only
}

TEST_F(KSECGDataModelTest, AnUploadSendsTheSegmentsAndTheMeasuringTime) {
  take(samples(10), "72");
  // The fraction is deliberate: 30.2 seconds between the first and last segment must be posted as
  // 31.
  fastForwardBy(30.2);
  take(samples(20), "74");
  fastForwardBy(15);  // waiting before the submit is not measuring
  server->enqueue(postPath(), health::savedRecord(90));
  Uploaded out;
  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  // The gate closes and the HUD appears as soon as the upload starts, before the reply.
  EXPECT_TRUE(model->isUploadingGate());
  EXPECT_EQ(kit::ProgressHUD::allHUDsForView(hudView).size(), 1u);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "xd");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  // The duration runs from the first segment to the last and is rounded up. The 15 seconds of
  // waiting do not count, or it would be 46.
  EXPECT_EQ(dataJson(req), Value({{"duration", 31},
                                  {"details",
                                   {{{"heartRate", "72"}, {"ecgValue", "00010203040506070809"}},
                                    {{"heartRate", "74"}, {"ecgValue", "0a0b0c0d0e0f10111213"}}}},
                                  {"createTime", "2015-03-08 10:00:00"}}));
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  // Success makes the record ready for the next measurement.
  EXPECT_TRUE(model->isFirtTimePrepare());
  EXPECT_TRUE(model->waveDataArray().empty());
  EXPECT_EQ(model->lastDatalength(), 0);
  EXPECT_FALSE(model->isUploadingGate());
  EXPECT_FALSE(model->startMeasureDate());
  // The time and heart rate of the finished record stay readable; only the segments, the mark, the
  // gate and the start date are cleared.
  EXPECT_EQ(model->measureTime, "2015-03-08 10:00:00");
  EXPECT_EQ(model->heartRate, "74");
  // The HUD is checked after another second, which gives it time to go away.
  fastForwardBy(1);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(hudView).empty());
}

TEST_F(KSECGDataModelTest, WholeSecondsStayWhole) {
  take(samples(1), "70");
  fastForwardBy(30);
  take(samples(2), "70");
  // A null completion handler is accepted.
  model->startPostECGDataWithCompletionHandler(nullptr, hudView);
  settle();
  // Exactly 30 seconds must not become 31, so the rounding cannot simply add one.
  EXPECT_EQ(dataJson(onlyRequestTo(postPath()))["duration"], 30);
}

TEST_F(KSECGDataModelTest, NothingCollectedIsAnErrorWithoutARequest) {
  Uploaded out;
  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  // The handler has already run here, before settle: with nothing to send, the error is reported
  // within the call itself.
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->domain, "ERROR");
  EXPECT_EQ(out.error->code, 10);
  EXPECT_EQ(out.error->localizedDescription, "还没有开始测量吧");
  EXPECT_FALSE(model->isUploadingGate());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(hudView).empty());
  settle();
  EXPECT_EQ(server->requestCount(), 0u);

  take(samples(4), "70");
  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  settle();
  // The refused attempt left the gate open, so the same model can upload once it has a segment.
  EXPECT_EQ(server->requestsTo(postPath()).size(), 1u);
  EXPECT_EQ(out.calls, 2);
  EXPECT_FALSE(out.error);
}

// A record taken when "提交" was pressed is posted as it was taken, however
// the measurement went on; one of a measurement ended since (a reset)
// neither waits for the current one's upload nor holds it up, and its
// success leaves the current measurement alone.
TEST_F(KSECGDataModelTest, ARecordTakenEarlierIsPostedAsTaken) {
  take(samples(4), "70");
  // The upload is a snapshot holding the single segment 00010203. The segment taken next, bytes 4
  // to 7, must not appear in it.
  const auto pressed = model->takeUpload();
  ASSERT_TRUE(pressed);
  take(samples(8), "71");
  // The reset puts the mark back to zero, which is why the next buffer of 6 bytes is cut whole as
  // 000102030405.
  model->reset();
  take(samples(6), "80");
  Uploaded current, earlier;
  model->startPostECGDataWithCompletionHandler(current.block(), hudView);
  // This goes out while the current record's upload is still running, so the gate must not stop a
  // snapshot from before the reset.
  model->postUpload(pressed, earlier.block(), hudView);
  settle();
  const auto posts = server->requestsTo(postPath());
  ASSERT_EQ(posts.size(), 2u);
  std::set<std::string> posted;
  // The two posts may reach the server in either order, so their details are compared as a set.
  for (const auto& post : posts) posted.insert(dataJson(post)["details"].dump());
  EXPECT_EQ(posted, (std::set<std::string>{Value({{{"heartRate", "70"}, {"ecgValue", "00010203"}}}).dump(),
                                           Value({{{"heartRate", "80"}, {"ecgValue", "000102030405"}}}).dump()}));
  EXPECT_EQ(current.calls, 1);
  EXPECT_EQ(earlier.calls, 1);
  EXPECT_FALSE(model->isUploadingGate());
  EXPECT_TRUE(model->waveDataArray().empty());

  // Nothing taken: the "not started" error.
  EXPECT_FALSE(model->takeUpload());
  Uploaded none;
  model->postUpload(std::nullopt, none.block(), hudView);
  ASSERT_EQ(none.calls, 1);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->code, KSECGDataModel::kNotStartedErrorCode);
}

TEST_F(KSECGDataModelTest, ASecondUploadWhileOneRunsIsIgnored) {
  take(samples(4), "70");
  Uploaded first, second;
  model->startPostECGDataWithCompletionHandler(first.block(), hudView);
  model->startPostECGDataWithCompletionHandler(second.block(), hudView);
  settle();
  EXPECT_EQ(server->requestsTo(postPath()).size(), 1u);
  EXPECT_EQ(first.calls, 1);
  // The ignored call's handler is dropped altogether, not called with an error. A caller cannot
  // wait for it.
  EXPECT_EQ(second.calls, 0);
}

TEST_F(KSECGDataModelTest, AfterAFailureTheSameSegmentsArePostedAgain) {
  take(samples(4), "70");
  take(samples(8), "71");
  server->enqueue(postPath(), kstest::FakeReply::envelope(false, "1000"));
  Uploaded out;
  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  settle();
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->localizedDescription, "系统繁忙，请稍后重试");
  EXPECT_FALSE(model->isUploadingGate());
  // A failure opens the gate but keeps both segments, which makes the retry below possible.
  EXPECT_EQ(model->waveDataArray().size(), 2u);
  fastForwardBy(1);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(hudView).empty());

  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  settle();
  auto posts = server->requestsTo(postPath());
  ASSERT_EQ(posts.size(), 2u);
  // The retry sends the same text, duration and creation time included, although a second has
  // passed.
  EXPECT_EQ(posts[0].field("dataJson"), posts[1].field("dataJson"));
  EXPECT_EQ(out.calls, 2);
  EXPECT_FALSE(out.error);
}

TEST_F(KSECGDataModelTest, SegmentsTakenDuringASuccessfulUploadStartTheNextRecord) {
  take(samples(4), "70");
  fastForwardBy(10);
  take(samples(8), "71");
  // The delayed reply keeps the first upload open while two more segments are taken; the zero
  // calls checked below confirm that it still was.
  server->enqueue(postPath(), health::savedRecord(90).after(0.5));
  Uploaded out;
  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  // The measurement goes on while the upload runs.
  fastForwardBy(5);
  take(samples(12), "72");
  fastForwardBy(3.5);
  take(samples(16), "73");
  EXPECT_EQ(out.calls, 0);
  settle();
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_FALSE(model->isUploadingGate());
  EXPECT_FALSE(model->isFirtTimePrepare());
  ASSERT_EQ(model->waveDataArray().size(), 2u);
  // The mark stays at 16 because the buffer goes on growing. If success put it back to zero, the
  // next segment would repeat bytes already sent.
  EXPECT_EQ(model->lastDatalength(), 16);
  // The next record starts with its own first segment, taken 10 + 5 seconds after the first one of
  // the old record.
  EXPECT_EQ(model->measureTime, "2015-03-08 10:00:15");

  model->startPostECGDataWithCompletionHandler(out.block(), hudView);
  settle();
  auto posts = server->requestsTo(postPath());
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(dataJson(posts[0])["details"].size(), 2u);
  // Only what came after the upload began is sent: bytes 8 to 11 and 12 to 15, taken 3.5 seconds
  // apart and so rounded up to 4.
  EXPECT_EQ(dataJson(posts[1]),
            Value({{"duration", 4},
                   {"details",
                    {{{"heartRate", "72"}, {"ecgValue", "08090a0b"}}, {{"heartRate", "73"}, {"ecgValue", "0c0d0e0f"}}}},
                   {"createTime", "2015-03-08 10:00:15"}}));
  EXPECT_TRUE(model->waveDataArray().empty());
  EXPECT_TRUE(model->isFirtTimePrepare());
}

TEST_F(KSECGDataModelTest, AResetDuringAnUploadLeavesTheNewMeasurementAlone) {
  take(samples(4), "70");
  model->startPostECGDataWithCompletionHandler(nullptr, hudView);
  model->reset();
  take(samples(2), "80");
  settle();
  // The old upload's success arrives after the reset and must not clear the segment that belongs
  // to the new measurement.
  EXPECT_EQ(model->waveDataArray().size(), 1u);
  EXPECT_EQ(model->lastDatalength(), 2);
}

TEST_F(KSECGDataModelTest, TheHistorySkipsElementsWithoutSamples) {
  // Of the four elements, the one with null samples and the one with an empty string are skipped.
  // The heart rates come once as a number and once as text, and both must be read as text.
  server->enqueue(
      queryPath(),
      health::recordArray(Value::array(
          {health::ecgRecord("2015-03-08 08:00:00", "0a0b", 72), health::ecgRecord("2015-03-08 07:00:00", nullptr, 70),
           health::ecgRecord("2015-03-08 06:00:00", "", 70), health::ecgRecord("2015-03-07 08:00:00", "ff", "68")})));
  Listed<KSECGDataModel> out;
  model->refreshECGWaveWithCompletionHandler(out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("dataType"), "xd");
  EXPECT_EQ(req.field("recordType"), "history");
  EXPECT_EQ(req.field("segCount"), "10");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(queryJson(req), Value({{"startTime", ""}, {"endTime", ""}, {"currentPage", 1}, {"pageSize", 20}}));
  ASSERT_EQ(out.records.size(), 2u);
  // The lists hold shared pointers, so equality means the cache has the very objects passed to the
  // handler.
  EXPECT_EQ(model->cachedData, out.records);
  EXPECT_EQ(out.records[0]->measureTime, "2015-03-08 08:00:00");
  EXPECT_EQ(out.records[0]->ecgWaveValue, "0a0b");
  EXPECT_EQ(out.records[0]->heartRate, "72");
  EXPECT_EQ(out.records[1]->heartRate, "68");

  server->clearRequests();
  server->enqueue(queryPath(), health::recordArray(Value::array()));
  model->loadHistoryECGWaveWithCenterDate(NSDateAddition::offsetDay(kit::Date::now(), -3), out.block());
  settle();
  // The window is seven days either side of the centre: three days ago gives -10 to +4, and the
  // end is cut back to today.
  EXPECT_EQ(queryJson(onlyRequestTo(queryPath())),
            Value({{"startTime", dayText(-10)}, {"endTime", dayText(0)}, {"currentPage", 1}, {"pageSize", 1000}}));
  // An empty answer is a valid result and replaces the cached records.
  EXPECT_TRUE(model->cachedData.empty());
}

TEST_F(KSECGDataModelTest, ThereIsNoLatestQuery) {
  Completed out;
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  // The handler is not called at all, so code that waits for it would wait for good.
  EXPECT_EQ(out.calls, 0);
  EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
