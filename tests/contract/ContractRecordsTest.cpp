// Health records through the record models against the local service: one
// record of every type posted with its advice (API 7, 8) and found again in
// its history (API 9), a ten-minute ECG recording, and the refusals of each.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "contract_test.h"
#include "kit/foundation/bytes.h"
#include "kit/views/view.h"
#include "measurement/ecg_recording.h"
#include "records/KSAdviceModel.h"
#include "records/KSBloodGlucoseDataModel.h"
#include "records/KSBloodOxygenDataModel.h"
#include "records/KSBloodPressureDataModel.h"
#include "records/KSECGDataModel.h"
#include "records/KSStepCounterDataModel.h"
#include "records/KSTemperatureDataModel.h"
#include "records/KSWeightStatureDataModel.h"

namespace {

// Posts and checks share this text. findRecord compares it as a string, so the service has to give
// the time back in exactly this form.
constexpr const char* kTime = "2015-03-08 09:45:00";

class ContractRecordsTest : public kstest::ContractTest {};

// One record type: its post with advice, and its history read back, which
// answers whether the posted record is there.
struct RecordCase {
  const char* name;
  std::function<void(KSHealthDataFinishedBlock)> post;
  // Compared as plain text, so letter case counts: the cases below expect "low" but "High".
  std::string riskLevel;
  // Left null for a type whose history is not a plain list of records; the loop then skips the
  // search and the test checks that type by itself further down.
  std::function<void(std::function<void(const kit::OptError&, bool found)>)> findIn;
};

// Builds the search for one type. The history is read into a new model, so a hit comes from the
// reply and not from what the posting model remembers. The record id is read when the reply
// arrives: the cases are built before anything is posted, and at that time there is no id yet. The
// inner callback holds `history`, which keeps that model alive until then. Callers name Model
// explicitly, because it cannot be deduced from a lambda.
template <class Model>
std::function<void(std::function<void(const kit::OptError&, bool)>)> findRecord(
    std::shared_ptr<Model> posted, std::function<void(Model&, typename Model::RecordsBlock)> refresh) {
  return [posted, refresh](std::function<void(const kit::OptError&, bool)> done) {
    auto history = std::make_shared<Model>();
    refresh(*history, [posted, done, history](const kit::OptError& e, const typename Model::Records& records) {
      bool found = false;
      for (const auto& r : records) found = found || (r->recordId == posted->recordId && r->measureTime == kTime);
      done(e, found);
    });
  };
}

TEST_F(ContractRecordsTest, EveryRecordTypeIsSavedWithItsAdviceAndReadBack) {
  // The models live outside the cases because they are needed after the posts: for the id and
  // advice each one received, and for the glucose and oxygen checks at the end.
  auto bp = std::make_shared<KSBloodPressureDataModel>();
  auto glucose = std::make_shared<KSBloodGlucoseDataModel>();
  auto oxygen = std::make_shared<KSBloodOxygenDataModel>();
  auto temperature = std::make_shared<KSTemperatureDataModel>();
  auto body = std::make_shared<KSWeightStatureDataModel>();
  auto steps = std::make_shared<KSStepCounterDataModel>();
  // A minute of oxygen saturation and pulse, one sample a second.
  const kit::Bytes spo2(60, 97), pulse(60, 72), pi(60, 5);
  std::vector<RecordCase> cases{
      {"blood pressure", [&](auto done) { bp->postSystolicPressureData("118", "76", "66", kTime, done, true); }, "low",
       findRecord<KSBloodPressureDataModel>(
           bp, [](auto& m, auto block) { m.refreshHistoryBloodPressureDataWithFinishedBlock(block); })},
      {"fasting glucose", [&](auto done) { glucose->postBloodGlucoseData("7.4", kTime, 2, "mmol/L", done, true); },
       "High", nullptr},
      {"oxygen saturation", [&](auto done) { oxygen->postBloodOxygenData(spo2, pulse, pi, kTime, done, true); }, "low",
       nullptr},
      {"temperature", [&](auto done) { temperature->postTemperatureData("36.6", kTime, done, true); }, "low",
       findRecord<KSTemperatureDataModel>(
           temperature, [](auto& m, auto block) { m.refreshHistoryTemperatureDataWithFinishedBlock(block); })},
      {"body composition",
       [&](auto done) {
         body->postDataType("tcf", "65.2", "1530", "172", "22.0", "22.5", "55.1", "7", "3.0", "45.2", kTime, "kg", "cm",
                            done, true);
       },
       "low",
       findRecord<KSWeightStatureDataModel>(
           body, [](auto& m, auto block) { m.refreshHistoryBodyCompositionDataWithFinishedBlock(block); })},
      {"steps",
       [&](auto done) { steps->postStepCounterDataStepCount("8200", "310", kTime, "5.6", "km", 4500, done, true); },
       "low",
       findRecord<KSStepCounterDataModel>(
           steps, [](auto& m, auto block) { m.refreshHistoryStepCounterDataWithFinishedBlock(block); })},
  };
  // Parallel to `cases`: entry i must be the model that case i posts with. A new case needs its
  // model at the same place here.
  std::vector<std::shared_ptr<KSHealthDataModel>> models{bp, glucose, oxygen, temperature, body, steps};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Fatal on a refusal, since the id and the advice read next are there only after an accepted
    // post.
    ASSERT_EQ(refusal(await([&](auto done) { cases[i].post(done); })), "<accepted>");
    ASSERT_TRUE(models[i]->recordId);
    ASSERT_TRUE(models[i]->adviceModel);
    EXPECT_EQ(models[i]->adviceModel->riskLevel, cases[i].riskLevel);
    EXPECT_FALSE(models[i]->adviceModel->adviceString().empty());
    if (!cases[i].findIn) continue;
    bool found = false;
    // await hands back the error and nothing else, so the second argument of the search is carried
    // out through `found`, set before done ends the wait.
    EXPECT_FALSE(await([&](auto done) {
      cases[i].findIn([&found, done](const kit::OptError& e, bool f) {
        found = f;
        done(e);
      });
    }));
    EXPECT_TRUE(found);
  }

  // Glucose by its period, oxygen as its plain array.
  ASSERT_FALSE(await([&](auto done) { glucose->refreshHistoryBloodGlucoseDataWithType("fasting", done); }));
  std::shared_ptr<KSBloodGlucoseDataModel> fasting;
  for (const auto& r : glucose->fastingCacheData)
    if (r->recordId == glucose->recordId) fasting = r;
  ASSERT_TRUE(fasting);
  EXPECT_EQ(fasting->glucoseValue, "7.4");
  EXPECT_EQ(fasting->measureTime, kTime);
  ASSERT_FALSE(await([&](auto done) { oxygen->refreshBloodOxygenWaveWithCompletionHandler(done); }));
  // Exactly one record is expected, the one posted above; a member who already had oxygen records
  // would make this fail.
  ASSERT_EQ(oxygen->cachedData.size(), 1u);
  // The samples come back as hexadecimal text, where 97 is written 61, so the expectation is built
  // from the same bytes that were posted.
  EXPECT_EQ(oxygen->cachedData[0]->orignalOxygenValue, kit::hexText(spo2.data(), spo2.size()));

  // The latest level of a type, as the home screen reads it.
  auto latest = std::make_shared<KSBloodPressureDataModel>();
  ASSERT_FALSE(await([&](auto done) { latest->fetchLasetHealthDataWithFinishedBlock(done); }));
  ASSERT_TRUE(latest->adviceModel);
  EXPECT_EQ(latest->adviceModel->riskLevel, "low");
}

// Each call changes one thing that the service has to object to: an empty systolic value, a time
// that is a word and not a timestamp, and a record id that was not handed out. The last case is a
// history without records, which arrives as a refusal with the code noRecord and not as an empty
// success.
TEST_F(ContractRecordsTest, RefusalsOfRecordsAdviceAndHistory) {
  auto bp = std::make_shared<KSBloodPressureDataModel>();
  EXPECT_EQ(refusal(await([&](auto done) { bp->postSystolicPressureData("", "76", "66", kTime, done, true); })),
            "3001");
  EXPECT_EQ(refusal(await([&](auto done) { bp->postSystolicPressureData("118", "76", "66", "昨天", done, true); })),
            "3001");
  auto advice = std::make_shared<KSAdviceModel>();
  EXPECT_EQ(refusal(await([&](auto done) { advice->fetchHealthDataAdviceWithRecordId("999999", "xy", done); })),
            "3002");
  // The demo member has never recorded an ECG.
  auto ecg = std::make_shared<KSECGDataModel>();
  EXPECT_EQ(refusal(await([&](auto done) { ecg->refreshECGWaveWithCompletionHandler(done); })), "noRecord");
  EXPECT_TRUE(ecg->cachedData.empty());
}

TEST_F(ContractRecordsTest, ATenMinuteECGRecordingIsSavedWhole) {
  // 600 seconds at the recording's own frame rate. The number of frames is also the number of
  // segments expected before the post.
  const size_t frames = kstest::ECGRecording::framesFor(600);
  const kit::Bytes samples = kstest::ECGRecording::samples(75, frames);
  auto ecg = std::make_shared<KSECGDataModel>();
  ecg->heartRate = "75";
  // The check screen hands over the whole buffer at every wave frame.
  kit::Bytes buffer;
  // The buffer grows by one frame per pass and is handed over whole, not just its new part. Before
  // pass f it holds f frames, so the copy starts at buffer.size() and stops at f + 1 frames; with
  // f = 1 that is the second frame. The minimum keeps a shorter last frame inside the samples.
  for (size_t f = 0; f < frames; ++f) {
    const size_t end = std::min(samples.size(), (f + 1) * kstest::ECGRecording::kSamplesPerFrame);
    buffer.insert(buffer.end(), samples.begin() + static_cast<std::ptrdiff_t>(buffer.size()),
                  samples.begin() + static_cast<std::ptrdiff_t>(end));
    ecg->prepareForPostECGData(buffer);
  }
  // One segment per call, although each call repeats the earlier samples. Had the model taken the
  // whole buffer each time, the recording would be stored many times over.
  ASSERT_EQ(ecg->waveDataArray().size(), frames);
  auto view = std::make_shared<kit::View>();
  ASSERT_EQ(refusal(await([&](auto done) { ecg->startPostECGDataWithCompletionHandler(done, view); })), "<accepted>");
  EXPECT_TRUE(ecg->waveDataArray().empty()) << "the posted segments are done with";

  // Read back through another model, so the comparison is with what the service stored and not
  // with the samples this one still holds.
  auto history = std::make_shared<KSECGDataModel>();
  ASSERT_FALSE(await([&](auto done) { history->refreshECGWaveWithCompletionHandler(done); }));
  ASSERT_EQ(history->cachedData.size(), 1u);
  EXPECT_EQ(history->cachedData[0]->ecgWaveValue, kit::hexText(samples.data(), samples.size()));
  EXPECT_EQ(history->cachedData[0]->heartRate, "75");
}

// Thirty ten-minute ECG recordings in the window around a day make more
// than one reply's bytes: the client's history reads on until it has every
// one of them, whole, newest first.
TEST_F(ContractRecordsTest, AWindowOfThirtyTenMinuteECGRecordingsIsReadWhole) {
  // A quarter of the configured bound: the same cuts, in replies a busy
  // machine answers well within the client's time-out.
  harness().settings.maxPageBytes = 2 << 20;
  // The bound is set before the restart, so that the service starts with it. The sign-in is then
  // done again, because the posts and the history need a member.
  restartService();
  ASSERT_FALSE(signInAsDemo());
  const kit::Bytes samples = kstest::ECGRecording::samples(75, kstest::ECGRecording::framesFor(600));
  const std::string wave = kit::hexText(samples.data(), samples.size());
  std::vector<std::string> times;  // newest first
  // Six days of five hours each make the thirty recordings, posted from the oldest to the newest.
  for (int day = 2; day <= 7; ++day)
    for (int hour = 8; hour < 13; ++hour) {
      char time[32];
      std::snprintf(time, sizeof time, "2015-03-%02d %02d:00:00", day, hour);
      // Posted directly and not through the model: the wave is sent as one finished text in a
      // single detail, without building up segments thirty times.
      auto saved =
          post(Api::SaveRecord,
               {{"dataType", "xd"},
                {"dataJson", kit::jsonText({{"duration", 600},
                                            {"details", kit::Value::array({{{"heartRate", "75"}, {"ecgValue", wave}}})},
                                            {"createTime", time}})}});
      ASSERT_FALSE(saved.error) << saved.error->localizedDescription;
      // Inserting at the front turns the posting order round, so that times[i] belongs to
      // cachedData[i] with the newest first.
      times.insert(times.begin(), time);
    }
  // Guards the test itself: if the waves fitted into one reply, the reading on would not be
  // exercised and the checks below would prove little.
  ASSERT_GT(times.size() * wave.size(), peer().settings().maxPageBytes) << "more than one reply";

  auto history = std::make_shared<KSECGDataModel>();
  // The window is centred on the current time of the kit's clock, so the thirty times must lie
  // within its reach.
  const kit::OptError error =
      await([&](auto done) { history->loadHistoryECGWaveWithCenterDate(kit::Date::now(), done); });
  ASSERT_FALSE(error) << error->domain << " " << error->code << ": " << error->localizedDescription;
  // Fatal, because the loop indexes the cache by the number of times.
  ASSERT_EQ(history->cachedData.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history->cachedData[i]->measureTime, times[i]);
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both waves in full when they
    // differ.
    EXPECT_TRUE(history->cachedData[i]->ecgWaveValue == wave) << "the recording whole";
  }
}

}  // namespace
