/*
 * Drives the ECG check screen with a simulated recorder and a served backend, from the first
 * frames through the drawn trace to the upload. A test creates the recorder, shows the screen,
 * which then connects, and sends frames; settle() lets the screen take them in, and advance()
 * moves time on so that the draw timer plays samples. Frames go two ways: into the record that 提交
 * posts, one segment per frame, and into the trace, which the timer feeds sample by sample through
 * the shared PointContainer. That container and the column counter are reached statically, so they
 * do not belong to one screen.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "ecg_screen_test.h"
#include "instruments/ecg_simulator.h"
#include "kit/foundation/bytes.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/PointContainer.h"
#include "measurement/ecg_recording.h"
#include "ui/golden.h"

namespace {

using kstest::ECGRecorderSimulator;
using kstest::ECGRecording;
using Model = ECGRecorderSimulator::Model;
using EcgScreen = KSECGCheckViewController;

// Helpers for a screen with a silent recorder. Call addRecorder() before showConnected(), which
// allows one second for the connection and expects a recorder to be there by then.
class ECGCheckScreenTest : public kstest::ServedCheckScreenTest {
 protected:
  // A recorder that sends nothing until the test says.
  std::unique_ptr<ECGRecorderSimulator> addRecorder(Model model = Model::brdg) {
    auto recorder = std::make_unique<ECGRecorderSimulator>(backend(), model);
    recorder->setRecording({});
    return recorder;
  }
  // The screen shown and connected to the recorder (its start command sent).
  std::shared_ptr<EcgScreen> showConnected() {
    auto screen = showScreen<EcgScreen>();
    advance(1);
    return screen;
  }
  static std::string tip(EcgScreen& s) { return s.tipInfoLabel()->text(); }
  static kit::Value postedRecord(const kstest::RecordedRequest& request) {
    return kit::Value::parse(request.field("dataJson"), nullptr, false);
  }
  // Fills one wave frame's worth of samples, 199 bytes counting up from the given value. Bytes
  // wrap: starting at 60, index 195 holds 255 and index 196 holds 0.
  static kit::Bytes frameSamples(uint8_t first) {
    kit::Bytes s(199);
    std::iota(s.begin(), s.end(), first);
    return s;
  }
};

TEST_F(ECGCheckScreenTest, ARecordingTracedStoppedAndSubmitted) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  ASSERT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "准备测量");
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipWaiting]);
  EXPECT_TRUE(screen->segmentedControl()->isHidden());

  // Frames: receiving, heart rate, collecting; the trace waits 1.0 s.
  clock().advance(60);
  // The false leaves out the stop instruction, so the screen goes on collecting until the test
  // sends that instruction itself.
  recorder->send(ECGRecording::frames(75, 1, false));
  settle();
  recorder->send(ECGRecording::frames(75, 1, false));
  settle();
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipReceiving]);
  EXPECT_EQ(screen->heartRateLabel()->text(), "75");
  EXPECT_EQ(buttonTitle(*screen), "采集数据");
  // The date is taken when the frames arrive, not at the connection: 10:00:00 plus the 1 s in
  // showConnected() plus the 60 s above.
  EXPECT_EQ(screen->dateTextField()->text(), "2015-03-08 10:01:01");
  EXPECT_TRUE(screen->didStartedForECGWave());
  // Two frames of 199 samples each.
  EXPECT_EQ(screen->ECGCheckAccessory()->totalECGDataLength(), 398u);
  // Just short of the 1.0 s wait. The next step reaches 1.005 s, which allows the first tick but
  // not a second one, due 1/120 s (about 0.008 s) later.
  advance(0.99);
  EXPECT_EQ(screen->tempByteIndex(), 0);
  advance(0.015);
  // The first tick replaced the 0.01 s timer by the backlog's rate.
  EXPECT_EQ(screen->tempByteIndex(), 1);
  // One of the 398 samples is played and 397 wait, which lies in the 1 to 499 band of
  // frequenceForBacklog().
  EXPECT_EQ(screen->currentFrenquence(), 120);
  auto container = PointContainer::sharedContainer();
  const auto first = ECGRecording::samples(75, 1)[0];
  ASSERT_EQ(container->numberOfTranslationElements(), 1);
  // The first sample lands in the rightmost column, 299. For this model y is 215 - 1.2 * sample,
  // so larger samples are drawn higher up: a sample of 100 would give y 95.
  EXPECT_EQ(container->translationPointContainer()[0], (kit::Point{299, 215 - 1.2 * first}));
  EXPECT_EQ(screen->translationMoniterView()->currentPointsCount(), 1);
  // Compares pointers: the view draws from the container's own storage, so the two cannot drift
  // apart.
  EXPECT_EQ(screen->translationMoniterView()->points(), container->translationPointContainer());
  // One sample a tick at 120 a second.
  advance(1);
  // The one sample already played plus 120 more; the tolerance covers a tick that falls right at
  // the end of the second.
  EXPECT_NEAR(static_cast<double>(screen->tempByteIndex()), 121, 1);

  // The stop instruction: ended, "提交", the trace pauses.
  recorder->send({ECGRecorderSimulator::finishInstruction()});
  settle();
  EXPECT_EQ(tip(*screen), EcgScreen::kEndedTip);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_FALSE(screen->didStartedForECGWave());
  // Some 277 of the 398 samples are still unplayed, so an index that stands still means a paused
  // trace and not one that ran out of data.
  const int64_t paused = screen->tempByteIndex();
  advance(1);
  EXPECT_EQ(screen->tempByteIndex(), paused);

  // Submit: one "xd" record with a segment per frame.
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("ecg-1"));
  ASSERT_TRUE(ui->tapText("提交"));
  waitForTransfers();
  auto posts = server->requestsTo(pathOf(Api::SaveRecord));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].field("dataType"), "xd");
  const kit::Value record = postedRecord(posts[0]);
  EXPECT_EQ(record["createTime"], "2015-03-08 10:01:01");
  ASSERT_EQ(record["details"].size(), 2u);
  // Both frames were built with the same arguments, so both segments must carry the same hex text.
  const auto samples = kit::hexText(ECGRecording::samples(75, 1));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(record["details"][i]["heartRate"], "75");
    EXPECT_EQ(record["details"][i]["ecgValue"], samples);
  }
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSubmitted]);
  EXPECT_EQ(buttonTitle(*screen), "准备测量");
}

// A rate of 0 reaches the record but leaves the label as it was: empty at first, and still "--"
// when it follows a 255. A rate of 255 is shown as "--" and stored as the number.
TEST_F(ECGCheckScreenTest, HeartRatesZeroAnd255) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(0, 1, false));
  settle();
  EXPECT_EQ(screen->heartRateLabel()->text(), "");
  EXPECT_EQ(screen->ecgDataModel()->heartRate, "0");
  recorder->send(ECGRecording::frames(255, 1, false));
  settle();
  EXPECT_EQ(screen->heartRateLabel()->text(), "--");
  EXPECT_EQ(screen->ecgDataModel()->heartRate, "255");
  recorder->send(ECGRecording::frames(0, 1, false));
  settle();
  EXPECT_EQ(screen->heartRateLabel()->text(), "--");
  // Index 1 is the second frame sent, so a later frame must not overwrite the heart rate of an
  // earlier segment.
  EXPECT_EQ(screen->ecgDataModel()->waveDataArray()[1]["heartRate"], "255");
}

// The button submits only after the recording has ended; under its two earlier titles a tap must
// send nothing.
TEST_F(ECGCheckScreenTest, TapsBeforeTheStopDoNothing) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  ASSERT_TRUE(ui->tapText("准备测量"));
  recorder->send(ECGRecording::frames(70, 1, false));
  settle();
  ASSERT_TRUE(ui->tapText("采集数据"));
  // Gives an upload started by mistake the time to reach the server; without the wait the empty
  // request list would prove nothing.
  waitForTransfers();
  EXPECT_TRUE(server->requestsTo(pathOf(Api::SaveRecord)).empty());
  EXPECT_EQ(buttonState(*screen), 1);
}

// Nobody signed in: the frames fill the record, and the trace shows the
// wave 提交 would store, as signed in.
TEST_F(ECGCheckScreenTest, WithoutAMemberFramesFillTheRecordAndTheTraceRuns) {
  // Signing out comes before the screen is shown, so that the connection itself finds no member
  // and chooses the sign-in tip.
  signOut();
  auto recorder = addRecorder();
  auto screen = showConnected();
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSignIn]);
  EXPECT_FALSE(screen->didPresentedLoginViewController());
  recorder->send(ECGRecording::frames(80, 1, false));
  settle();
  recorder->send(ECGRecording::frames(80, 1, false));
  settle();
  EXPECT_EQ(screen->heartRateLabel()->text(), "80");
  EXPECT_EQ(buttonTitle(*screen), "采集数据");
  EXPECT_EQ(screen->ecgDataModel()->waveDataArray().size(), 2u);
  // Longer than the 1.0 s wait before the trace, so some samples must have been played.
  advance(2);
  EXPECT_TRUE(screen->didStartedForECGWave());
  EXPECT_GT(screen->tempByteIndex(), 0);
}

// Tapping the link checks the member again. It changes neither tip nor button while nobody is
// signed in, and moves on to the waiting tip once somebody is.
TEST_F(ECGCheckScreenTest, TheSignInTipsLoginLinkAsksAgain) {
  signOut();
  auto recorder = addRecorder();
  auto screen = showConnected();
  ASSERT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSignIn]);
  // Still nobody: the same tip.
  ASSERT_TRUE(ui->tapLink("请先登录。"));
  settle();
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSignIn]);
  EXPECT_EQ(buttonTitle(*screen), "准备测量");

  // Signed in meanwhile: the waiting tip, and the next frames trace.
  signIn();
  ASSERT_TRUE(ui->tapLink("请先登录。"));
  settle();
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipWaiting]);
  recorder->send(ECGRecording::frames(80, 1, false));
  settle();
  advance(1.1);
  EXPECT_TRUE(screen->didStartedForECGWave());
  EXPECT_GT(screen->tempByteIndex(), 0);
}

// A failed post must leave the recording whole. The samples stay counted, the button still offers
// 提交, and the link in the failure tip sends the record once more.
TEST_F(ECGCheckScreenTest, AFailedUploadKeepsTheSamplesAndReSubmitPostsTheSameSegments) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  // Without the false the recording ends by itself after its two frames, so the button goes
  // straight to 提交.
  recorder->send(ECGRecording::frames(72, 2));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");

  server->enqueue(pathOf(Api::SaveRecord), kstest::FakeReply::envelope(false, 500));
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(ui->tapText("提交"));
  waitForTransfers();
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSubmitFailed]);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(screen->ECGCheckAccessory()->totalECGDataLength(), 398u);

  // The link posts the same record again.
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("ecg-2"));
  ASSERT_TRUE(ui->tapLink("请重新提交。"));
  waitForTransfers();
  auto posts = server->requestsTo(pathOf(Api::SaveRecord));
  ASSERT_EQ(posts.size(), 2u);
  // Compares the whole parsed record, so a different createTime or heart rate, or segments added a
  // second time, would fail here.
  EXPECT_EQ(postedRecord(posts[1]), postedRecord(posts[0]));
  // Two equal records could both be empty; this makes sure that the two segments are really in
  // them.
  EXPECT_EQ(postedRecord(posts[1])["details"].size(), 2u);
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSubmitted]);
  EXPECT_EQ(buttonTitle(*screen), "准备测量");
}

TEST_F(ECGCheckScreenTest, AFailedUploadCanBeRepeatedFromTheButton) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(72, 1));
  settle();
  // The queued reply is used up by the first post, and the standing reply set on the next line
  // answers the second.
  server->enqueue(pathOf(Api::SaveRecord), kstest::FakeReply::envelope(false, 500));
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("ecg-3"));
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(ui->tapText("提交"));
  waitForTransfers();
  ASSERT_TRUE(ui->tapText("提交"));
  waitForTransfers();
  auto posts = server->requestsTo(pathOf(Api::SaveRecord));
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(postedRecord(posts[1]), postedRecord(posts[0]));
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSubmitted]);
}

// This model draws with y = sample - 50, without the scaling of the other one. A point at exactly
// (0, 0) is skipped, although its sample counts as played.
TEST_F(ECGCheckScreenTest, FinltopSamplesDrawLowerAndAPointAtTheOriginIsDropped) {
  auto recorder = addRecorder(Model::finltop);
  auto screen = showConnected();
  ASSERT_EQ(screen->ECGCheckAccessory()->deviceType(), "finltop");
  // 300 samples: the 300th (column 0) is 50, which lands on (0, 0).
  kit::Bytes samples = frameSamples(60);
  kit::Bytes second = frameSamples(60);
  // The first frame supplies samples 1 to 199, so index 100 here is sample 300, the one that falls
  // in column 0. With the value 50 its y becomes 50 - 50 = 0.
  second[100] = 50;
  recorder->send(kstest::chunkFrame(ECGRecorderSimulator::waveFrame(70, samples), 20));
  recorder->send(kstest::chunkFrame(ECGRecorderSimulator::waveFrame(70, second), 20));
  settle();
  auto container = PointContainer::sharedContainer();
  advance(1.005);
  EXPECT_EQ(screen->tempByteIndex(), 1);
  EXPECT_EQ(container->translationPointContainer()[0], (kit::Point{299, 60 - 50}));
  // Play up to the 300th sample.
  advance(1.8);
  // Steps of 0.002 s are shorter than the 0.008 s between ticks, so the loop cannot jump past
  // sample 300. The limit of 1000 steps ends it if the trace stands still.
  for (int i = 0; i < 1000 && screen->tempByteIndex() < 300; ++i) advance(0.002);
  ASSERT_EQ(screen->tempByteIndex(), 300);
  EXPECT_EQ(container->numberOfTranslationElements(), 299);  // consumed, not drawn
  // The counter runs down from 299 and wraps after column 0. It has moved on for the dropped point
  // too, so later samples keep their columns.
  EXPECT_EQ(EcgScreen::columnCounter(), 299);
}

TEST_F(ECGCheckScreenTest, RateByBacklogAndATickWithoutASampleDrawsNothing) {
  // The first and last backlog of the bands, so that a limit moved by one shows up. A backlog of
  // zero or less gets the slowest rate.
  const std::vector<std::pair<int64_t, int>> table = {{-5, 110},   {0, 110},    {1, 120},    {499, 120},
                                                      {500, 140},  {999, 140},  {1000, 160}, {1499, 160},
                                                      {1500, 180}, {1999, 180}, {2000, 220}, {100000, 220}};
  for (const auto& [backlog, rate] : table) EXPECT_EQ(EcgScreen::frequenceForBacklog(backlog), rate) << backlog;

  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(75, 1, false));
  settle();
  advance(1.001);
  ASSERT_EQ(screen->currentFrenquence(), 120);
  // Play everything out: the last sample leaves no backlog (110).
  advance(3);
  EXPECT_EQ(screen->tempByteIndex(), 199);
  EXPECT_EQ(screen->currentFrenquence(), 110);
  auto container = PointContainer::sharedContainer();
  // Taken once the samples have run out. Further ticks must neither add a point nor move the
  // column, or the trace would get a gap before the next frame.
  const auto count = container->numberOfTranslationElements();
  const auto column = EcgScreen::columnCounter();
  advance(1);
  EXPECT_EQ(container->numberOfTranslationElements(), count);
  EXPECT_EQ(EcgScreen::columnCounter(), column);
  EXPECT_EQ(screen->currentFrenquence(), 110);
  // A backlog of thousands plays at 220 a second.
  recorder->send(ECGRecording::frames(75, 12, false));
  settle();
  // 12 frames bring 12 * 199 = 2388 samples, past the 2000 limit. One tick at the old rate of 110
  // comes within 0.0091 s, and that tick switches to the new rate.
  advance(0.01);
  EXPECT_EQ(screen->currentFrenquence(), 220);
}

TEST_F(ECGCheckScreenTest, ADisconnectionWithSamplesEndsTheMeasurementAndOneWithoutEmptiesTheTip) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(75, 1, false));
  settle();
  // Losing the connection while samples are held works like the stop instruction: the recording
  // ends and can be submitted.
  recorder->peripheral()->dropConnection();
  settle();
  EXPECT_EQ(tip(*screen), EcgScreen::kEndedTip);
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

// A stored recording is not offered again: not by the disconnection after
// it, nor by the card's next connection, which shows nothing of it.
TEST_F(ECGCheckScreenTest, AStoredRecordingIsNotOfferedAgainAfterADisconnectionAndAReconnection) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(75, 2, false));
  settle();
  recorder->send({ECGRecorderSimulator::finishInstruction()});
  settle();
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("ecg-1"));
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(ui->tapText("提交"));
  waitForTransfers();
  ASSERT_EQ(server->requestsTo(pathOf(Api::SaveRecord)).size(), 1u);
  ASSERT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipSubmitted]);

  recorder->peripheral()->dropConnection();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "准备测量");
  // With the recording already stored there is nothing left to submit, so this disconnection
  // clears the tip and does not show the ended one.
  EXPECT_EQ(tip(*screen), "");
  const std::string recorded = screen->dateTextField()->text();
  // Moves the clock on, so that a date field filled in anew cannot happen to equal the stored
  // recording's time.
  clock().advance(60);
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "准备测量");
  EXPECT_EQ(screen->heartRateLabel()->text(), "");
  // Not the stored recording's time.
  EXPECT_NE(screen->dateTextField()->text(), recorded);
  EXPECT_EQ(screen->translationMoniterView()->currentPointsCount(), 0);
  ASSERT_NE(tip(*screen), screen->tips()[EcgScreen::kTipSubmitFailed]);
  // Taps the button itself, whatever its title, to show that it no longer has a record to send.
  // The request count below must stay at the one post from before.
  ui->tap(screen->startButton()->innerButton());
  waitForTransfers();
  EXPECT_EQ(server->requestsTo(pathOf(Api::SaveRecord)).size(), 1u);
  EXPECT_NE(tip(*screen), screen->tips()[EcgScreen::kTipSubmitFailed]);
}

TEST_F(ECGCheckScreenTest, LeavingStopsTheTraceAndTheNextConnectionStartsAfresh) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(75, 2, false));
  settle();
  advance(1.5);
  ASSERT_GT(screen->tempByteIndex(), 0);
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  settle();
  advance(1);
  // Read after a full second away, so that the comparison covers only time in which the screen was
  // already gone.
  const int64_t left = screen->tempByteIndex();
  advance(1);
  EXPECT_EQ(screen->tempByteIndex(), left);
  nav->popViewControllerAnimated(false);
  // Coming back connects again, and that drops the old samples and the play position, so a new
  // recording does not continue the old one.
  advance(1);
  EXPECT_EQ(screen->tempByteIndex(), 0);
  EXPECT_EQ(screen->ECGCheckAccessory()->totalECGDataLength(), 0u);
  EXPECT_EQ(tip(*screen), screen->tips()[EcgScreen::kTipWaiting]);
}

TEST_F(ECGCheckScreenTest, LeavingForTheLoginScreenKeepsTheDrawTimer) {
  for (bool toLogin : {false, true}) {
    SCOPED_TRACE(toLogin ? "to the login screen" : "elsewhere");
    auto recorder = addRecorder();
    auto screen = showConnected();
    recorder->send(ECGRecording::frames(75, 1, false));
    settle();
    advance(1.1);
    ASSERT_EQ(screen->currentFrenquence(), 120);
    // Has to be set before the push, because the screen reads it while it is leaving.
    screen->setDidPresentedLoginViewController(toLogin);
    nav->pushViewController(std::make_shared<kit::ViewController>(), false);
    settle();
    // Leaving stops the trace: the timer is kept (paused) for the login
    // screen, dropped otherwise; no tick runs while the screen is away.
    EXPECT_EQ(screen->currentFrenquence(), 120);
    const int64_t index = screen->tempByteIndex();
    advance(1);
    EXPECT_EQ(screen->tempByteIndex(), index);
    // Takes the screen out of the window and releases the navigation, so that the second pass
    // starts with a new screen.
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    settle();
  }
}

TEST_F(ECGCheckScreenTest, GoldenTraceRunning) {
  auto recorder = addRecorder();
  auto screen = showConnected();
  recorder->send(ECGRecording::frames(75, 3, false));
  settle();
  advance(1.0);
  // The first second is the wait before the trace. At 120 a second or more, 2.5 s plays at least
  // 300 of the 597 samples, enough to fill the width.
  advance(2.5);
  // A normal simulated beat, R peaks included, stays inside the trace.
  auto container = PointContainer::sharedContainer();
  const double height = screen->translationMoniterView()->frame().height();
  ASSERT_GT(container->numberOfTranslationElements(), 0);
  for (int64_t i = 0; i < container->numberOfTranslationElements(); ++i) {
    const double y = container->translationPointContainer()[i].y;
    EXPECT_TRUE(y >= 0 && y <= height) << i << ": " << y;
  }
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/ecg_check_tracing.png", {16, 200}));
}

}  // namespace
