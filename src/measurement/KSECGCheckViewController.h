#pragma once
// The check screen of the card ECG recorder (item type 1). It always works
// with the instrument: once connected it makes sure a member is signed in,
// then shows each wave frame's heart rate, the measuring time and the live
// trace, and collects the samples into an ECG record; when the recorder
// stops, the start button becomes "提交" and uploads the record. Tips under
// the trace say what to do; two of them carry links.
//
// The trace plays the accessory's samples back one per tick of the draw
// timer, 110 to 220 ticks a second by the backlog, reading them in place
// under the accessory's lock. The column counter (the x of the next point)
// belongs to the process, as does the shared PointContainer.
//
// Threads: the accessory's blocks and the base's connection block run on the
// central's queue and move to the main queue before touching anything.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instruments/KSECGCheckAccessory.h"
#include "kit/components/rich_text_label.h"
#include "kit/runtime/timer.h"
#include "kit/views/text_field.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/KSECGTraceView.h"
#include "records/KSECGDataModel.h"
#include "ui/KSDateTimePickTextField.h"

class KSECGCheckViewController : public KSCheckItemsBaseViewController {
 public:
  // The `tips` array's order.
  enum TipIndex : size_t { kTipWaiting = 0, kTipReceiving, kTipSubmitted, kTipSignIn, kTipSubmitFailed };
  static constexpr const char* kEndedTip = "<font size=15 color='#565656'>本次测量结束</font>";
  static constexpr const char* kLoginLink = "Login";
  static constexpr const char* kReSubmitLink = "ReSubmit";
  static constexpr int kFirstTimerFrequence = 100;
  static constexpr double kFirstTimerInterval = 0.01;
  static constexpr double kTraceStartDelay = 1.0;
  static constexpr int64_t kLastColumn = 299;
  static constexpr double kTraceHeight = 122;

  static void registerClass();

  KSECGCheckViewController();
  ~KSECGCheckViewController() override;

  // --- Parts, made on first use ---
  const std::shared_ptr<KSECGCheckAccessory>& ECGCheckAccessory();
  const std::shared_ptr<KSECGTraceView>& translationMoniterView();
  const std::shared_ptr<kit::Timer>& drawTimer();
  const std::shared_ptr<kit::TextField>& heartRateLabel();
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField();
  const std::shared_ptr<kit::RichTextLabel>& tipInfoLabel();
  const std::vector<std::string>& tips();
  const std::shared_ptr<KSECGDataModel>& ecgDataModel();

  bool didStartedForECGWave() const { return didStartedForECGWave_; }
  int64_t tempByteIndex() const { return tempByteIndex_; }
  // The draw rate the current timer was made for.
  int currentFrenquence() const { return currentFrenquence_; }
  // The x the next trace point gets.
  static int64_t columnCounter();

  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override;
  void layoutCheckDataArea();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void richTextLabelDidSelectLinkWithURL(kit::RichTextLabel& label, const std::string& url) override;
  void resetViewDatasForMeasure();
  // The trace and heart rate drawn go; the samples and the record stay.
  void clearDrawnRecording();
  void confirmValidUser();
  // One tick: the next sample as a point, added to the container and drawn.
  void timerTranslationFun(kit::Timer& timer);
  // The next sample's point, (0, 0) for none; picks the draw rate by the
  // backlog and replaces the timer when the rate changes.
  kit::Point bubbleTranslationPoint();
  // The draw rate for a backlog of unplayed samples.
  static int frequenceForBacklog(int64_t backlog);

  void changeCheckButtonStateTo(long state) override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;

 private:
  // On the main queue.
  void connectionStateDidChange(bool connected);
  // Of the recorder the screen names (the base's delivery decides).
  void waveFrameDidArrive(int heartRate);
  void measurementDidStop();
  void upload(bool resubmit);
  void invalidateDrawTimer();
  void setTip(const std::string& markup);
  std::weak_ptr<KSECGCheckViewController> weakSelf();

  std::shared_ptr<KSECGCheckAccessory> ECGCheckAccessory_;
  std::shared_ptr<KSECGTraceView> translationMoniterView_;
  std::shared_ptr<kit::Timer> drawTimer_;
  std::shared_ptr<kit::TextField> heartRateLabel_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<kit::RichTextLabel> tipInfoLabel_;
  std::vector<std::string> tips_;
  std::shared_ptr<KSECGDataModel> ecgDataModel_;
  bool didStartedForECGWave_ = false;
  // The member cancelled the sign-in: a card connecting again does not ask
  // again until the member acts (开始, 提交, the sign-in link, or the screen
  // opened anew). Main thread.
  bool signInPutOff_ = false;
  // The recording shown and its record are of the connection before this
  // one (kept as the screen came back from the sign-in "提交" asked for):
  // the card's next frame begins a new recording. Main thread.
  bool recordingOfEarlierConnection_ = false;
  int64_t tempByteIndex_ = 0;
  int currentFrenquence_ = 0;
};
