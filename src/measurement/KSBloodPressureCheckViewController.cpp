/*
 * Takes a blood pressure reading from layout to stored record, with typed and monitor values
 * meeting in the same text fields. A press on the button either commands the monitor or submits,
 * depending on the button state. The monitor's callbacks hop to the main queue; a reading ends in
 * readingArrived, which fills the fields, moves the chart and offers submission. submitData then
 * copies the field texts and posts them through the login gate. The button state and
 * measurementStarting_ join these paths, and loadView must have built the fields before a press or
 * a reading is handled.
 */
#include "measurement/KSBloodPressureCheckViewController.h"

#include "api/RecordRanges.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "measurement/KSCheckScreenSupport.h"
#include "ui/KSMainScreen.h"

namespace {

namespace support = KSCheckScreen;

constexpr double kChartHeight = 250;
// What the screen takes by hand, below what a record holds.
constexpr double kHighestDiastolic = 200, kHighestPulse = 220;
constexpr double kPanelHeight = 40;

}  // namespace

// --- Parts ----------------------------------------------------------------

const std::shared_ptr<BloodPressureIndicateView>& KSBloodPressureCheckViewController::bloodPressureIndicateView() {
  // Made on first use and kept, so later chart updates reach the view on screen. The width leaves
  // 8 pt on either side: a 375 pt screen gives 359.
  if (!bloodPressureIndicateView_)
    bloodPressureIndicateView_ =
        BloodPressureIndicateView::initWithFrame({8, 0, KSMainScreen::width() - 16, kChartHeight});
  return bloodPressureIndicateView_;
}

const std::shared_ptr<KSBloodPressureCheckAccessory>& KSBloodPressureCheckViewController::bloodPressureCheckModel() {
  // One accessory serves the screen for life: the start/stop block set in viewWillAppear and the
  // discovery begun later must sit on the same object that gets the start command.
  if (!bloodPressureCheckModel_) bloodPressureCheckModel_ = std::make_shared<KSBloodPressureCheckAccessory>();
  return bloodPressureCheckModel_;
}

const std::shared_ptr<KSBloodPressureDataModel>& KSBloodPressureCheckViewController::bloodPressureDataModel() {
  // Kept between calls because the completion in submitData hands on the same model that did the
  // posting.
  if (!bloodPressureDataModel_) bloodPressureDataModel_ = std::make_shared<KSBloodPressureDataModel>();
  return bloodPressureDataModel_;
}

void KSBloodPressureCheckViewController::layoutCheckDataArea() {
  struct Row {
    double y;
    const char* title;
    int firstDigitMax;
    const char* caption;
    std::shared_ptr<NumericalInputTextField>* field;
  };
  // Each row carries the address of the member it fills, so one loop builds the three fields. The
  // rows stand 65 pt apart, and the first wheel stops at firstDigitMax: systolic can be dialled
  // from 0 to 399, the other two from 0 to 299. The wheels are wider than the accepted values;
  // isValidToSubmitForTips does the narrowing.
  const Row rows[] = {
      {0, "请输入收缩压", 3, "收缩压\tmmHg", &systolicPressureTextField_},
      {65, "请输入舒张压", 2, "舒张压\tmmHg", &diastolicPressureTextField_},
      {130, "请输入脉搏", 2, "脉搏\tBPM", &pulseTextField_},
  };
  const auto& content = contentView();
  auto delegate = std::dynamic_pointer_cast<kit::TextFieldDelegate>(shared_from_this());
  for (const Row& row : rows) {
    auto wheels =
        kit::Value::object({{kIntegralPartDataSource, support::digitWheels({{0, row.firstDigitMax}, {0, 9}, {0, 9}})}});
    auto field = support::valueField({20, row.y, 110, 30}, row.title, "0", std::move(wheels), 25, delegate);
    content->addSubview(field);
    content->addSubview(support::captionUnder(*field, row.caption, false));
    *row.field = field;
  }
  // The time field sits beside the pulse row, so this has to follow the loop. A pulse field at x
  // 20 and 110 wide ends at 130, which puts the time field at 155 and its right edge at 300.
  const kit::Rect pulse = pulseTextField_->frame();
  dateTextField_ = support::timeField({pulse.maxX() + 25, pulse.y(), 145, 30}, 15);
  support::stampTimeOnEntry({systolicPressureTextField_, diastolicPressureTextField_, pulseTextField_}, dateTextField_);
  content->addSubview(dateTextField_);
  content->addSubview(support::captionUnder(*dateTextField_, "测量日期", false));
}

// --- Lifecycle ------------------------------------------------------------

void KSBloodPressureCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  layoutCheckDataArea();
  // The button lines up with the time field, so layoutCheckDataArea must have run by now. The
  // frame is set first and the centre second, because the second call reads back the y the first
  // one produced: a 100 pt high button at y 10 keeps its centre at 60.
  const auto& button = startButton();
  kit::Rect f = button->frame();
  button->setFrame({f.x(), 10, f.width(), f.height()});
  button->setCenter({dateTextField_->center().x, button->center().y});
  const double top = segmentedControl()->frame().maxY() + 8;
  adviceTextWebView()->setFrame({0, top, KSMainScreen::width(), support::adviceHeight(220, 132)});
}

void KSBloodPressureCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  // The callbacks below hold the screen weakly, so a block stored on the screen does not keep it
  // alive, and a late call after it has gone does nothing.
  auto weak = weakSelf();
  setDidChangedInputModeStyle([weak](bool asBlueTooth) {
    auto self = weak.lock();
    if (!self) return;
    support::setFieldsEditable({self->systolicPressureTextField_, self->diastolicPressureTextField_,
                                self->pulseTextField_, self->dateTextField_},
                               !asBlueTooth);
  });
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    // The button, the fields and measurementStarting_ belong to the main queue, so the whole
    // reaction moves there whatever thread reports the change.
    kit::dispatchMain([weak, connected] {
      auto self = weak.lock();
      if (!self) return;
      // Cleared on connect and disconnect alike. A start command cut off by a lost connection may
      // get no reading or stop, and a flag left set would make later presses of 开始 return early.
      self->measurementStarting_ = false;
      const auto& button = self->startButton();
      if (connected) {
        button->changeStateColorAs(kit::Color::greenColor());
        // Its own monitor back (after the member went to another screen and
        // returned): the reading it took and not yet stored is offered again.
        if (self->hasInstrumentReading()) self->changeCheckButtonStateTo(kButtonSubmit);
        // Otherwise nothing of an earlier record is shown as the newly
        // connected monitor's, unless it is back from the sign-in "提交"
        // asked for.
        else if (!self->keepsShownReading()) self->clearForMeasurement();
      } else if (self->hasInstrumentReading()) {
        // A reading taken and not yet submitted stays submittable; one
        // already stored is shown but not offered again.
        self->changeCheckButtonStateTo(kButtonSubmit);
      } else {
        // With no reading to keep, the button goes back to start. The ring is reset in a further
        // main queue block, which holds the button weakly; the stroke from 0 to 0 leaves the ring
        // layer visible but with nothing swept.
        self->changeCheckButtonStateTo(kButtonStart);
        button->changeStateColorAs(kit::Color::redColor());
        std::weak_ptr<KSCheckButton> weakButton = button;
        kit::dispatchMain([weakButton] {
          if (auto b = weakButton.lock()) {
            b->invalidateAllAnimations();
            b->strokeAnimationWithDuration(0.1, 0);
          }
        });
      }
    });
  });
}

void KSBloodPressureCheckViewController::viewWillAppear(bool animated) {
  KSCheckItemsBaseViewController::viewWillAppear(animated);
  const auto& panel = progressView();
  kit::Rect f = panel->frame();
  panel->setFrame({f.x(), f.y(), f.width(), kPanelHeight});
  const auto& device = bloodPressureCheckModel();
  // The screen can appear many times while the accessory stays the same, so the block is installed
  // once and a later appearance leaves it in place.
  if (!device->didStartOrStopMeasureBlock()) {
    auto weak = weakSelf();
    device->setDidStartOrStopMeasureBlock([weak](bool started) {
      kit::dispatchMain([weak, started] {
        auto self = weak.lock();
        if (!self) return;
        // A measurement can also be reported by the monitor without a press here, so this path
        // sets the collecting state and empties the fields itself, as the start command's handler
        // does.
        if (started) {
          self->changeCheckButtonStateTo(kButtonCollecting);
          self->clearForMeasurement();
        } else {
          // A stop without a reading must free the flag as well, or the next press of 开始 would be
          // swallowed.
          self->measurementStarting_ = false;
          self->startButton()->invalidateAllAnimations();
          self->changeCheckButtonStateTo(kButtonStart);
        }
      });
    });
  }
}

void KSBloodPressureCheckViewController::viewDidAppear(bool animated) {
  KSCheckItemsBaseViewController::viewDidAppear(animated);
  support::fitContentToChartAndAdvice(*this);
}

// --- Values ---------------------------------------------------------------

void KSBloodPressureCheckViewController::textFieldDidEndEditing(kit::TextField&) { chartFromFields(); }

void KSBloodPressureCheckViewController::chartFromFields() {
  // The fields do not exist until loadView has run.
  if (!systolicPressureTextField_ || !diastolicPressureTextField_) return;
  const std::string& systolic = systolicPressureTextField_->text();
  const std::string& diastolic = diastolicPressureTextField_->text();
  const long s = support::integerValue(systolic);
  const long d = support::integerValue(diastolic);
  // Outside 50 to 200 over 50 to 150 the chart keeps its last position. These limits are separate
  // from those for submission: 120 over 80 moves the marker, while a diastolic of 160 leaves it
  // alone although it is under the submission cap of 200.
  if (s < 50 || s > 200 || d < 50 || d > 150) return;
  bloodPressureIndicateView()->setBloodPressureValue({support::doubleValue(systolic), support::doubleValue(diastolic)});
}

std::string KSBloodPressureCheckViewController::enteredReading() {
  // Gives an empty string until all the fields exist, then the texts in fixed order, such as
  // "120|80|70|" followed by the time. Two results are equal when none of the texts differ.
  if (!systolicPressureTextField_ || !diastolicPressureTextField_ || !pulseTextField_ || !dateTextField_) return {};
  return systolicPressureTextField_->text() + "|" + diastolicPressureTextField_->text() + "|" +
         pulseTextField_->text() + "|" + dateTextField_->text();
}

void KSBloodPressureCheckViewController::clearForMeasurement() {
  KS_ASSERT_MAIN_QUEUE();
  // The held monitor reading is dropped along with the texts. Otherwise hasInstrumentReading could
  // still offer submission, and a press would skip the checks with empty fields.
  dropInstrumentReading();
  for (const auto& field : {systolicPressureTextField_, diastolicPressureTextField_, pulseTextField_})
    if (field) field->setText("");
  // Emptying the time also blocks a typed submission until there is a new one, since
  // isValidToSubmitForTips refuses an empty time.
  if (dateTextField_) dateTextField_->setText("");
  bloodPressureIndicateView()->setBloodPressureValue({-1, -1});
  // Nor the earlier record's advice beside the new measurement.
  pasteAdviceTextOntoWebView("");
}

void KSBloodPressureCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  // Panel and button are read once, so the whole press is judged on one pair of states. Connected
  // with start sends the command; submit goes on to the lower half; collecting does nothing.
  const long panel = progressView()->currentState();
  const long state = startButton()->buttonState();
  if (panel == KSBLEConnectionProgressView::kStateConnected && state == kButtonStart) {
    // One start command a measurement: the second tap of a double click
    // lands before the monitor's answer turns the button.
    if (measurementStarting_) return;
    // Set before the command goes out, so a second press already finds it. After a successful
    // start it stays set until a reading, an error, a stop or a connection change clears it.
    measurementStarting_ = true;
    measurementStarted();
    auto weak = weakSelf();
    bloodPressureCheckModel()->startMeasureBloodPressureWithCompletionHandler([weak](const kit::OptError& error) {
      if (error) {
        kit::dispatchMain([weak] {
          if (auto self = weak.lock()) self->measurementStarting_ = false;
        });
        // "开始" can be pressed again. A monitor that never answered is let
        // go with a word, and the next one in range is tried.
        if (error->domain == kStartUnansweredDomain)
          kit::dispatchMain([weak, message = error->localizedDescription] {
            // Queued after the block that clears the flag, so on the serial main queue the button
            // is usable again before the message shows and the accessory lets the monitor go.
            auto self = weak.lock();
            if (!self) return;
            support::showMessage(*self, message);
            self->bloodPressureCheckModel()->giveUpInstrument();
          });
        return;
      }
      // The fields are emptied only once the monitor has accepted the command, so a refused start
      // leaves the earlier values on screen.
      kit::dispatchMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->changeCheckButtonStateTo(kButtonCollecting);
        self->clearForMeasurement();
      });
    });
    return;
  }
  if (state != kButtonSubmit) return;
  if (isInstrumentMode() && hasInstrumentReading()) {
    // The values came from the monitor.
    submitData();
  } else if (panel != KSBLEConnectionProgressView::kStateConnecting || !isInstrumentMode()) {
    // Typed values must pass the checks, whereas the branch above takes a monitor's reading as it
    // came. In instrument mode a press while the panel is still connecting is ignored.
    if (isValidToSubmitForTips(true)) submitData();
  }
}

bool KSBloodPressureCheckViewController::isValidToSubmitForTips(bool showTips) {
  const double systolic = support::doubleValue(systolicPressureTextField_->text());
  const double diastolic = support::doubleValue(diastolicPressureTextField_->text());
  const double pulse = support::doubleValue(pulseTextField_->text());
  // Each condition is true when the input is at fault, and is paired with its message. A pulse of
  // 0 is refused and 220 accepted; a diastolic equal to the systolic, such as 80 and 80, is
  // refused too.
  return support::passesChecks(
      {
          {dateTextField_->text().empty(), "请填写测量时间"},
          {!ranges::kSystolic.holds(systolic), support::rangeWords("收缩压", ranges::kSystolic)},
          {!(diastolic >= ranges::kDiastolic.low && diastolic <= kHighestDiastolic),
           support::rangeWords("舒张压", {ranges::kDiastolic.low, kHighestDiastolic})},
          {pulse <= 0 || pulse > kHighestPulse, support::rangeWords("脉率", {0, kHighestPulse})},
          {diastolic >= systolic, "舒张压应低于收缩压"},
      },
      showTips, [this](const std::string& message) { support::showMessage(*this, message); });
}

// --- Instrument -----------------------------------------------------------

void KSBloodPressureCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(
    DiscoveringResultBlock block) {
  auto weak = weakSelf();
  // The texts arrive by reference, so the inner block captures copies that outlive this callback.
  // The block given by the caller is moved on to the accessory for the discovery results.
  bloodPressureCheckModel()->startDiscoveringBloodPressureServices(
      scanServices(),
      [weak](const kit::OptError& error, const std::string& systolic, const std::string& diastolic, const std::string&,
             const std::string& pulse, const std::shared_ptr<kit::BLEPeripheral>& from) {
        // The monitor's own time is not used: the phone's is taken on arrival.
        deliverFromInstrument(
            weak, from,
            [error, systolic, diastolic, pulse, from](KSCheckItemsBaseViewController& screen, kit::Date at) {
              // The cast down holds because the weak pointer given to deliverFromInstrument was
              // made from this class.
              static_cast<KSBloodPressureCheckViewController&>(screen).readingArrived(error, systolic, diastolic, pulse,
                                                                                      at, from);
            });
      },
      std::move(block));
}

void KSBloodPressureCheckViewController::readingArrived(const kit::OptError& error, const std::string& systolic,
                                                        const std::string& diastolic, const std::string& pulse,
                                                        kit::Date received,
                                                        const std::shared_ptr<kit::BLEPeripheral>& from) {
  KS_ASSERT_MAIN_QUEUE();
  // The measurement ended: the next 开始 starts another.
  measurementStarting_ = false;
  // A failed measurement changes no field: the message is shown, the ring hidden and the button
  // returned to start.
  if (error) {
    support::showMessage(*this, error->localizedDescription);
    startButton()->invalidateAllAnimations();
    changeCheckButtonStateTo(kButtonStart);
    return;
  }
  // The comparison reads the fields, so it must come before they are overwritten. A repeat of the
  // held reading returns here and keeps its first time, its advice and the button state.
  if (isHeldReading(systolic == systolicPressureTextField_->text() &&
                        diastolic == diastolicPressureTextField_->text() && pulse == pulseTextField_->text(),
                    from))
    return;
  changeCheckButtonStateTo(kButtonSubmit);
  // A reading without its own advice yet: none of an earlier record beside it.
  pasteAdviceTextOntoWebView("");
  dateTextField_->setOwnText(takeInstrumentReading(received, from));
  diastolicPressureTextField_->setText(diastolic);
  systolicPressureTextField_->setText(systolic);
  pulseTextField_->setText(pulse);
  // Reads the two pressure texts back from the fields, so it has to follow the setText calls.
  chartFromFields();
  startButton()->speedUpRemainingAnimation();
}

// --- Submission -----------------------------------------------------------

void KSBloodPressureCheckViewController::submitData() {
  // Both submit paths end here; a call in another button state posts nothing.
  if (startButton()->buttonState() != kButtonSubmit) return;
  auto weak = weakSelf();
  // The texts are copied at the press, so an edit made while the login gate is open does not alter
  // what is posted.
  support::submitThroughLoginGate(
      *this, [weak, systolic = systolicPressureTextField_->text(), diastolic = diastolicPressureTextField_->text(),
              pulse = pulseTextField_->text(),
              time = dateTextField_->text()](KSCheckItemsBaseViewController&, const support::PressedReading& pressed) {
        auto self = weak.lock();
        if (!self) return;
        self->bloodPressureDataModel()->postSystolicPressureData(
            systolic, diastolic, pulse, time,
            [weak, pressed](const kit::OptError& error, const kit::Value&) {
              auto self = weak.lock();
              if (!self) return;
              std::weak_ptr<KSCheckButton> button = self->startButton();
              support::finishSubmission(*self, pressed, error, *self->bloodPressureDataModel(), 0, [button] {
                if (auto b = button.lock()) b->invalidateAllAnimations();
              });
              // After an error this method leaves the button state alone, so it does not itself
              // withdraw the offer to submit.
              if (error) return;
              self->changeCheckButtonStateTo(support::buttonStateAfterSubmission(*self));
            },
            true);
      });
}
