/*
 * Runs a live ECG measurement: instrument callbacks move to the main queue, where connection
 * changes, wave frames and stops drive the button, the tips and the record. Frames fill the record
 * and the heart rate, while a repeating timer separately plays the accessory's stored samples onto
 * the trace, so drawing may lag behind reception. The timer, the play position and the trace view
 * are replaced together when a new recording begins. Sign-in and upload answer through blocks that
 * hold the screen weakly, so a late answer to a screen that has gone does nothing.
 */
#include "measurement/KSECGCheckViewController.h"

#include <mutex>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "measurement/KSCheckScreenSupport.h"
#include "measurement/PointContainer.h"
#include "ui/KSMainScreen.h"
#include "ui/base/NSTimer+Addition.h"

namespace {

constexpr double kFieldWidth = 135;
constexpr double kFieldHeight = 30;

kit::Color captionGrey() { return kit::Color::white(52 / 255.0); }

// The x of the next trace point: the process's, counted down from 299 and
// never reset while it runs (tests start each case afresh).
struct ColumnCounter {
  int64_t value = KSECGCheckViewController::kLastColumn;
};

// One slot shared by all instances of the screen. call_once registers the reset hook a single
// time, however often the slot is asked for; the hook assigns a fresh ColumnCounter, which puts
// the value back to 299.
ColumnCounter& columnCounterSlot() {
  static ColumnCounter counter;
  static std::once_flag registered;
  std::call_once(registered, [] { kit::registerSharedReset([] { counter = {}; }); });
  return counter;
}

std::shared_ptr<kit::Label> captionLabel(const kit::Rect& frame, const std::string& text) {
  auto label = std::make_shared<kit::Label>(frame);
  label->setText(text);
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setFont(kit::Font::boldSystemFontOfSize(16));
  label->setTextColor(captionGrey());
  return label;
}

}  // namespace

// Files the class under kECG in the shared registry, so it has to run before the screen is looked
// up by that name.
void KSECGCheckViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSECGCheckViewController>(KSCheckScreenClass::kECG);
}

KSECGCheckViewController::KSECGCheckViewController() = default;

KSECGCheckViewController::~KSECGCheckViewController() {
  // The run loop holds a scheduled timer: it must not outlive the screen.
  if (drawTimer_) drawTimer_->invalidate();
}

// Needs a controller already owned by a shared_ptr, so neither the constructor nor the destructor
// may reach it. That is why the destructor uses drawTimer_ directly: drawTimer() could come
// through here.
std::weak_ptr<KSECGCheckViewController> KSECGCheckViewController::weakSelf() {
  return std::static_pointer_cast<KSECGCheckViewController>(std::static_pointer_cast<kit::Object>(shared_from_this()));
}

int64_t KSECGCheckViewController::columnCounter() { return columnCounterSlot().value; }

// --- Parts ------------------------------------------------------------------

const std::shared_ptr<KSECGCheckAccessory>& KSECGCheckViewController::ECGCheckAccessory() {
  if (!ECGCheckAccessory_) ECGCheckAccessory_ = std::make_shared<KSECGCheckAccessory>();
  return ECGCheckAccessory_;
}

// The base works on the very accessory whose callbacks and samples this screen uses, not on a
// second one.
std::shared_ptr<KSBluetoothCheckAccessory> KSECGCheckViewController::coreCheckDevice() { return ECGCheckAccessory(); }

const std::shared_ptr<KSECGTraceView>& KSECGCheckViewController::translationMoniterView() {
  if (!translationMoniterView_) {
    translationMoniterView_ = KSECGTraceView::initWithFrame({});
    translationMoniterView_->setBackgroundColor(kit::Color::whiteColor());
  }
  return translationMoniterView_;
}

// The new timer is paused at once and waits for the first wave frame to schedule its resumption.
// Its rate of 100 is a value frequenceForBacklog never returns, so the first sample played
// replaces it with a timer of the proper rate. Callers that only want to pause may call this at
// any time: at worst they make a paused timer.
const std::shared_ptr<kit::Timer>& KSECGCheckViewController::drawTimer() {
  if (!drawTimer_) {
    currentFrenquence_ = kFirstTimerFrequence;
    auto weak = weakSelf();
    drawTimer_ = kit::Timer::scheduledTimer(kFirstTimerInterval, true, [weak](kit::Timer& timer) {
      if (auto self = weak.lock()) self->timerTranslationFun(timer);
    });
    NSTimerAddition::pauseTimer(drawTimer_);
  }
  return drawTimer_;
}

const std::shared_ptr<kit::TextField>& KSECGCheckViewController::heartRateLabel() {
  if (!heartRateLabel_) {
    auto field = std::make_shared<kit::TextField>(kit::Rect(20, 10, kFieldWidth, kFieldHeight));
    field->setTextAlignment(kit::TextAlignment::Center);
    field->setPlaceholder("0");
    field->setFont(kit::Font::boldSystemFontOfSize(25));
    field->setTextColor(captionGrey());
    field->setEnabled(false);
    heartRateLabel_ = field;
  }
  return heartRateLabel_;
}

// Placed from the heart-rate field: that one starts at y 10 and is 30 high, so its bottom is 40
// and this field starts at 90. The gap of 50 leaves room for the 30-high caption under the heart
// rate, which covers 40 to 70.
const std::shared_ptr<KSDateTimePickTextField>& KSECGCheckViewController::dateTextField() {
  if (!dateTextField_) {
    const kit::Rect rate = heartRateLabel()->frame();
    dateTextField_ = KSDateTimePickTextField::initWithFrame(
        {rate.minX(), rate.maxY() + 50, kFieldWidth, rate.height()}, kit::DatePickerMode::DateAndTime,
        [](kit::DateFormatter& formatter) { formatter.setDateFormat("yyyy-MM-dd HH:mm:ss"); }, nullptr);
    dateTextField_->setEnabled(false);
    dateTextField_->setText("");
    dateTextField_->setFont(kit::Font::boldSystemFontOfSize(13));
    dateTextField_->layer()->setBorderColor(kit::Color::clearColor());
    dateTextField_->layer()->setBorderWidth(1);
  }
  return dateTextField_;
}

// The order must match TipIndex, which is used as the index. The href texts must stay equal to
// kLoginLink and kReSubmitLink, because the link handler compares them as strings.
const std::vector<std::string>& KSECGCheckViewController::tips() {
  if (tips_.empty()) {
    tips_ = {
        "<font size=15 color='#565656'>正在等待接收心电数据...</font>\n<font size=13 "
        "color='#808080'>如果长时间未响应，请断开蓝牙、重新启动卡片心电仪，再次尝试连接。</font>",
        "<font size=15 color='#565656'>接收心电数据中...</font>\n<font size=13 "
        "color='#808080'>\n断开设备连接或者按设备上的电源按钮将停止测量。</font><font size=16 "
        "color=red>\n测量中请勿退出界面</font>",
        "<font size=15 color='#565656'>已完成心电检测并完成数据提交，请前往“健康历史”查看检测记录。</font>",
        "<font size=15 color='#565656'>当前功能需要登录才能使用，</font><font size=16 color='#86a829'><a "
        "href='Login'>请先登录。</a></font>",
        "<font size=15 color='#565656'>尝试提交心电检测数据时候发生错误，</font><font size=16 "
        "color='#86a829'><a href='ReSubmit'>请重新提交。</a></font>",
    };
  }
  return tips_;
}

const std::shared_ptr<kit::RichTextLabel>& KSECGCheckViewController::tipInfoLabel() {
  if (!tipInfoLabel_) {
    tipInfoLabel_ = std::make_shared<kit::RichTextLabel>();
    tipInfoLabel_->setFont(kit::Font::systemFontOfSize(15));
    tipInfoLabel_->setTextColor(kit::Color::blackColor());
    // Taps on the links inside the tips reach richTextLabelDidSelectLinkWithURL through this
    // delegate.
    tipInfoLabel_->setDelegate(std::dynamic_pointer_cast<kit::RichTextLabelDelegate>(shared_from_this()));
  }
  return tipInfoLabel_;
}

const std::shared_ptr<KSECGDataModel>& KSECGCheckViewController::ecgDataModel() {
  if (!ecgDataModel_) ecgDataModel_ = std::make_shared<KSECGDataModel>();
  return ecgDataModel_;
}

// --- Layout and lifecycle ---------------------------------------------------------

void KSECGCheckViewController::layoutCheckDataArea() {
  const auto& content = contentView();
  const auto& rate = heartRateLabel();
  content->addSubview(rate);
  const kit::Rect r = rate->frame();
  content->addSubview(captionLabel({r.minX(), r.maxY(), r.width(), r.height()}, "心率\tBPM"));

  const auto& button = startButton();
  const kit::Point c = button->center();
  // With the heart-rate field's middle at y 25 the centre lands at 65, halfway between that
  // field's top (10) and the date field's bottom (120).
  button->setCenter({c.x + 15, r.midY() + 40});

  const auto& date = dateTextField();
  content->addSubview(date);
  const kit::Rect d = date->frame();
  auto dateCaption = captionLabel({d.minX(), d.maxY(), d.width(), d.height()}, "测量时间");
  content->addSubview(dateCaption);

  const auto& trace = translationMoniterView();
  // The date caption ends at y 150, so the trace starts at 160 and the tip at 292. A view 320 wide
  // gives a trace of 301, room for the columns 0 to 299.
  trace->setFrame({10, dateCaption->frame().maxY() + 10, view()->frame().width() - 19, kTraceHeight});
  content->addSubview(trace);

  const auto& tip = tipInfoLabel();
  const kit::Rect t = trace->frame();
  tip->setFrame({10, t.maxY() + 10, t.width(), 250});
  content->addSubview(tip);
}

// The base goes first: the layout reads the view's width and adds its parts to the base's content
// view.
void KSECGCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  layoutCheckDataArea();
}

void KSECGCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    kit::dispatchMain([weak, connected] {
      if (auto self = weak.lock()) self->connectionStateDidChange(connected);
    });
  });
  const auto& accessory = ECGCheckAccessory();
  // deliverFromInstrument hands the screen back as the base type. The static_cast in both
  // accessory callbacks holds because the weak pointer passed in is to this class.
  accessory->setDidStoppedMeasureCallback([weak](const std::shared_ptr<kit::BLEPeripheral>& from) {
    deliverFromInstrument(weak, from, [](KSCheckItemsBaseViewController& screen, kit::Date) {
      static_cast<KSECGCheckViewController&>(screen).measurementDidStop();
    });
  });
  accessory->setDidECGWaveCallback([weak](int heartRate, const std::shared_ptr<kit::BLEPeripheral>& from) {
    deliverFromInstrument(weak, from, [heartRate](KSCheckItemsBaseViewController& screen, kit::Date) {
      static_cast<KSECGCheckViewController&>(screen).waveFrameDidArrive(heartRate);
    });
  });
}

void KSECGCheckViewController::viewWillAppear(bool animated) {
  // Opened anew, not back from the sign-in it sent the member to, whose
  // recording keeps its time.
  const bool opened = !didPresentedLoginViewController();
  // `opened` is taken before the base call and used on both sides of it, so both decisions rest on
  // the flag as it was when the screen came back.
  if (opened) signInPutOff_ = false;
  KSCheckItemsBaseViewController::viewWillAppear(animated);
  segmentedControl()->setHidden(true);
  if (opened) dateTextField()->setText(KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss());
}

void KSECGCheckViewController::viewDidAppear(bool animated) {
  KSCheckItemsBaseViewController::viewDidAppear(animated);
  contentView()->setContentSize({KSMainScreen::width(), translationMoniterView()->frame().maxY()});
}

// Pausing goes through drawTimer_ and not drawTimer(), so leaving the screen makes no timer where
// there was none.
void KSECGCheckViewController::viewWillDisappear(bool animated) {
  KSCheckItemsBaseViewController::viewWillDisappear(animated);
  // The timer is kept for a screen that sent the member to sign in, paused
  // here: a screen that has left no longer hears the disconnection.
  if (!didPresentedLoginViewController()) invalidateDrawTimer();
  else if (drawTimer_) NSTimerAddition::pauseTimer(drawTimer_);
}

// The pointer is dropped as well as the timer stopped: an invalidated timer cannot be resumed, and
// an empty pointer makes drawTimer() build a fresh one at the first rate.
void KSECGCheckViewController::invalidateDrawTimer() {
  if (drawTimer_ && drawTimer_->isValid()) drawTimer_->invalidate();
  drawTimer_.reset();
}

void KSECGCheckViewController::setTip(const std::string& markup) { tipInfoLabel()->setText(markup); }

// --- Connection, frames and stop ------------------------------------------------

void KSECGCheckViewController::connectionStateDidChange(bool connected) {
  KS_ASSERT_MAIN_QUEUE();
  // Cleared on connecting and on disconnecting alike, so the next wave frame schedules the timer's
  // resumption again and playback starts from sample 0.
  didStartedForECGWave_ = false;
  tempByteIndex_ = 0;
  if (!connected) {
    // Samples in the store mean there is a recording to submit. With none, only the tip is cleared
    // and the button is not changed here.
    if (ECGCheckAccessory()->totalECGDataLength() > 0) {
      changeCheckButtonStateTo(kButtonSubmit);
      setTip(kEndedTip);
    } else {
      setTip("");
    }
    NSTimerAddition::pauseTimer(drawTimer());
    return;
  }
  if (keepsShownReading()) {
    // Back from the sign-in "提交" asked for: the recording pressed, stored
    // or on its way, stays shown with its tip until the card records again.
    recordingOfEarlierConnection_ = true;
    changeCheckButtonStateTo(kButtonStart);
    return;
  }
  // A new connection shows its own recording: none yet, and not the time
  // of the one before. The card's store starts again from its first sample,
  // and so does the record, whatever the sign-in does.
  recordingOfEarlierConnection_ = false;
  clearDrawnRecording();
  ecgDataModel()->reset();
  dateTextField()->setText(KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss());
  changeCheckButtonStateTo(kButtonStart);
  // A member who put the sign-in off but has become valid since fails the second test and goes on
  // to confirmValidUser; one who is still not valid gets only the tip with the link.
  if (signInPutOff_ && !KSUserModel::isCurrentUserValid()) setTip(tips()[kTipSignIn]);
  else confirmValidUser();
}

// The flag ends up true only for a member who is not valid yet. It is set before authorising
// because viewWillDisappear reads it: while the member is away signing in, the timer is paused and
// kept instead of dropped. The finish block clears it whether the sign-in succeeded or not.
void KSECGCheckViewController::confirmValidUser() {
  setDidPresentedLoginViewController(true);
  setDidPresentedLoginViewController(!KSUserModel::isCurrentUserValid());
  auto weak = weakSelf();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak](bool authorized) {
        auto self = weak.lock();
        if (!self) return;
        self->setDidPresentedLoginViewController(false);
        self->signInPutOff_ = !authorized;
        if (authorized) {
          self->ecgDataModel()->reset();
          self->setTip(self->tips()[kTipWaiting]);
        } else {
          self->setTip(self->tips()[kTipSignIn]);
        }
      },
      false);
}

// Works through one frame in order: drop a recording left from the earlier connection, fill the
// record, refresh the screen, and on the first frame arm the trace timer. The record is filled
// before the date field is set, because the time shown is read back from it.
void KSECGCheckViewController::waveFrameDidArrive(int heartRate) {
  KS_ASSERT_MAIN_QUEUE();
  instrumentWasHeard();
  if (recordingOfEarlierConnection_) {
    // The card's store began again with this connection: so does the record.
    recordingOfEarlierConnection_ = false;
    clearDrawnRecording();
    ecgDataModel()->reset();
  }
  const auto& record = ecgDataModel();
  record->heartRate = std::to_string(heartRate);
  setTip(tips()[kTipReceiving]);
  // The record gets its own copy of the store, taken under the lock.
  record->prepareForPostECGData(ECGCheckAccessory()->totalECGData());
  // The time shown is the record's own.
  if (record->waveDataArray().size() == 1 && record->measureTime) dateTextField()->setOwnText(*record->measureTime);
  // 255 shows as dashes and 0 leaves the last shown value in place; other numbers are printed as
  // they are, so 72 shows "72". The record has already taken the number as text in all three
  // cases.
  if (heartRate == 255) heartRateLabel()->setText("--");
  else if (heartRate != 0) heartRateLabel()->setText(std::to_string(heartRate));
  if (startButton()->buttonState() != kButtonCollecting) changeCheckButtonStateTo(kButtonCollecting);
  // Signed in or not: the member sees the wave that 提交 would store.
  if (!didStartedForECGWave_) {
    // Set before the block is queued, so the frames that follow do not schedule a second
    // resumption. Samples arriving during the delay of kTraceStartDelay collect in the store and
    // give playback a lead.
    didStartedForECGWave_ = true;
    auto weak = weakSelf();
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) NSTimerAddition::resumeTimerAfterTimeInterval(self->drawTimer(), kTraceStartDelay);
    });
    changeCheckButtonStateTo(kButtonCollecting);
  }
}

// Unlike a disconnection, a stop leaves tempByteIndex_ alone: if frames begin again on the same
// connection, playback goes on from that index. The store and the record stay too, for the upload.
void KSECGCheckViewController::measurementDidStop() {
  KS_ASSERT_MAIN_QUEUE();
  setTip(kEndedTip);
  changeCheckButtonStateTo(kButtonSubmit);
  didStartedForECGWave_ = false;
  NSTimerAddition::pauseTimer(drawTimer());
}

// --- The trace -------------------------------------------------------------------

int KSECGCheckViewController::frequenceForBacklog(int64_t backlog) {
  // Drawing speeds up as unplayed samples pile up, so the trace can catch up with the card. Each
  // bound belongs to the faster step: 499 gives 120, 500 gives 140, and 2000 or more gives 220. A
  // negative backlog counts as none.
  if (backlog <= 0) return 110;
  if (backlog < 500) return 120;
  if (backlog < 1000) return 140;
  if (backlog < 1500) return 160;
  if (backlog < 2000) return 180;
  return 220;
}

void KSECGCheckViewController::timerTranslationFun(kit::Timer&) {
  const kit::Point point = bubbleTranslationPoint();
  // (0, 0) stands for no sample. The tick then leaves the container and the drawn trace as they
  // are, and the timer keeps running to try again at its next tick.
  if (point.x == 0 && point.y == 0) return;
  auto container = PointContainer::sharedContainer();
  container->addPointAsTranslationChangeform(point);
  translationMoniterView()->fireDrawingWithPoints(container->translationPointContainer(),
                                                  container->numberOfTranslationElements());
}

kit::Point KSECGCheckViewController::bubbleTranslationPoint() {
  const auto& accessory = ECGCheckAccessory();
  // The index is checked before the cast, since a negative value would turn into a huge size_t. An
  // index past the last sample must give no value, which ends the tick without moving the index or
  // the column.
  const auto sample =
      tempByteIndex_ >= 0 ? accessory->totalECGDataSampleAtIndex(static_cast<size_t>(tempByteIndex_)) : std::nullopt;
  if (!sample) return {0, 0};
  const double b = *sample;
  // The two kinds of card run in opposite directions: on "finltop" a larger sample gives a larger
  // y, on others a smaller one. A sample of 128 becomes 78 on "finltop" and 128 * -1.2 + 255 - 40
  // = 61.4 elsewhere.
  const double y = accessory->deviceType() == "finltop" ? b - 50 : b * -1.2 + 255 + -40;
  ColumnCounter& column = columnCounterSlot();
  const double x = static_cast<double>(column.value);
  // Index and column move only once a sample has been found, so each sample takes exactly one
  // column. The column runs 299, 298, down to 0 and then starts at 299 again, a cycle of 300
  // points.
  ++tempByteIndex_;
  column.value = column.value == 0 ? kLastColumn : column.value - 1;

  // Counted after the index has moved, so the sample being played is not part of it: with 1000
  // stored and the first one just taken, the backlog is 999 and the rate 140.
  const int64_t backlog = static_cast<int64_t>(accessory->totalECGDataLength()) - tempByteIndex_;
  const int rate = frequenceForBacklog(backlog);
  // A new rate means a new timer, since the interval is given when the timer is made; 140 a second
  // is about 7.1 ms. The old one must be invalidated first, or both would tick and each would
  // consume samples. The new timer is not paused, as playback is already under way.
  // currentFrenquence_ has to change along with it, or the next tick would replace the timer
  // again.
  if (rate != currentFrenquence_) {
    if (drawTimer_ && drawTimer_->isValid()) drawTimer_->invalidate();
    drawTimer_.reset();
    currentFrenquence_ = rate;
    auto weak = weakSelf();
    drawTimer_ = kit::Timer::scheduledTimer(1.0 / rate, true, [weak](kit::Timer& timer) {
      if (auto self = weak.lock()) self->timerTranslationFun(timer);
    });
  }
  return {x, y};
}

// --- Button, upload, links and reset ----------------------------------------------

void KSECGCheckViewController::changeCheckButtonStateTo(long state) {
  // Only the start state is treated differently: the base is given a block that puts this screen's
  // own title on the button. The block holds the screen weakly, so it does not keep it alive.
  if (state != kButtonStart) {
    KSCheckItemsBaseViewController::changeCheckButtonStateTo(state);
    return;
  }
  auto weak = weakSelf();
  KSCheckItemsBaseViewController::changeCheckButtonStateTo(kButtonStart, [weak] {
    if (auto self = weak.lock()) self->startButton()->innerButton()->setTitle("准备测量");
  });
}

// In the start state a press acts only if the sign-in was put off and an instrument is connected.
// Otherwise it does nothing here, because measuring begins with the card's frames and not with the
// button.
void KSECGCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  if (startButton()->buttonState() == kButtonSubmit) {
    signInPutOff_ = false;
    upload(false);
  } else if (signInPutOff_ && startButton()->buttonState() == kButtonStart && connectedInstrument()) {
    // 开始 on a card connected while the sign-in was put off: asked now.
    confirmValidUser();
  }
}

void KSECGCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) {
  ECGCheckAccessory()->startDiscoveringECGServices(scanServices(), block);
}

void KSECGCheckViewController::upload(bool resubmit) {
  // The recording "提交" was pressed on is the one uploaded, whatever is
  // recorded while the member signs in.
  auto weak = weakSelf();
  // takeUpload() runs while the lambda is being built, before the gate can send the member to sign
  // in. That fixes which recording `pressed` holds.
  KSCheckScreen::passLoginGate(
      *this,
      [weak, resubmit, pressed = ecgDataModel()->takeUpload()](KSCheckItemsBaseViewController&,
                                                               const KSCheckScreen::PressedReading&) {
        auto self = weak.lock();
        if (!self) return;
        self->signInPutOff_ = false;
        // A measurement begun since (a card connected as the screen came back)
        // keeps its samples and its face.
        const bool since = pressed && pressed->measurement != self->ecgDataModel()->measurement();
        // The post goes out even if a newer measurement has begun; `since` only keeps its result
        // from changing the tip, the button and the store. It is settled before posting, and an
        // empty `pressed` leaves it false.
        self->ecgDataModel()->postUpload(
            pressed,
            [weak, resubmit, since](const kit::OptError& error) {
              kit::dispatchMain([weak, resubmit, since, error] {
                auto self = weak.lock();
                if (!self || since) return;
                if (!error) {
                  self->setTip(self->tips()[kTipSubmitted]);
                  // After a re-submission too: the recording is stored, so its
                  // samples go and no later disconnection offers it again.
                  (void)resubmit;
                  self->ECGCheckAccessory()->removeAllECGData();
                  self->changeCheckButtonStateTo(kButtonStart);
                  return;
                }
                // The samples and the record stay, so the same segments can be
                // posted again from the tip or the button.
                if (self->ECGCheckAccessory()->totalECGDataLength() > 0 ||
                    !self->ecgDataModel()->waveDataArray().empty())
                  self->setTip(self->tips()[kTipSubmitFailed]);
              });
            },
            self->view());
      },
      // 取消 at the sign-in 提交 asked for means not now, as at the one a
      // connecting card asks for: the card's next connection does not ask.
      [](KSCheckItemsBaseViewController& screen) {
        static_cast<KSECGCheckViewController&>(screen).signInPutOff_ = true;
      });
}

void KSECGCheckViewController::richTextLabelDidSelectLinkWithURL(kit::RichTextLabel& label, const std::string& url) {
  if (url == kLoginLink) {
    // The sign-in link starts the measurement over: the samples and the record collected so far
    // are dropped before the member is asked.
    resetViewDatasForMeasure();
    confirmValidUser();
    return;
  }
  if (url == kReSubmitLink) {
    upload(true);
    return;
  }
  // Links other than the two handled above go to the base; this one clears the old measurement
  // first.
  if (url == kResearchLink) resetViewDatasForMeasure();
  KSCheckItemsBaseViewController::richTextLabelDidSelectLinkWithURL(label, url);
}

// Goes further than clearDrawnRecording: the record and the accessory's samples are lost as well.
// The play position is already 0 from the first call, which agrees with the emptied store.
void KSECGCheckViewController::resetViewDatasForMeasure() {
  clearDrawnRecording();
  ecgDataModel()->reset();
  ECGCheckAccessory()->removeAllECGData();
  changeCheckButtonStateTo(kButtonStart);
  startButton()->invalidateAllAnimations();
}

// The trace view is thrown away and made anew, taking over the old one's place. The column counter
// is not touched, so after a last point at 120 the new trace begins at 119.
void KSECGCheckViewController::clearDrawnRecording() {
  invalidateDrawTimer();
  didStartedForECGWave_ = false;
  kit::Point origin{10, 0};
  if (translationMoniterView_) {
    origin = translationMoniterView_->frame().origin;
    // Origin and size are copied out before reset() lets go of the view they come from.
    const kit::Size size = translationMoniterView_->frame().size;
    translationMoniterView_->removeFromSuperview();
    translationMoniterView_.reset();
    translationMoniterView()->setFrame({origin, size});
  }
  contentView()->addSubview(translationMoniterView());
  tempByteIndex_ = 0;
  // With empty text the field falls back to its placeholder, "0".
  heartRateLabel()->setText("");
}
