/*
 * Runs the glucose check screen, where a value is typed in or sent by the meter, given a period
 * and submitted. The text fields hold the reading: chartFromFields passes it to the chart and
 * submitData posts it. A meter value goes through deliverFromInstrument to valueArrived, which
 * fills the fields, clears the advice and offers submission. Connection changes set the button and
 * may clear the shown reading. The fields are made in loadView, so the methods that chart, check
 * or clear them have to run after it.
 */
#include "measurement/KSBloodGlucoseCheckViewController.h"

#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/runtime/run_loop.h"
#include "measurement/KSCheckScreenSupport.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"

namespace {

namespace support = KSCheckScreen;

// The picker's items; the index is the period handed to the chart and the record.
const std::vector<std::string>& periods() {
  static const std::vector<std::string> items = {"随机", "餐后两小时", "空腹"};
  return items;
}

}  // namespace

// Made on first use at the screen's width less 8 pt on either side, then kept, so the marker is
// moved and cleared on one and the same chart.
const std::shared_ptr<BloodGlucoseIndicatorView>& KSBloodGlucoseCheckViewController::glucoseView() {
  if (!glucoseView_) glucoseView_ = BloodGlucoseIndicatorView::initWithFrame({8, 0, KSMainScreen::width() - 16, 220});
  return glucoseView_;
}

const std::shared_ptr<KSBloodGlucoseCheckAccessory>& KSBloodGlucoseCheckViewController::bloodGlucoseCheckDevice() {
  if (!bloodGlucoseCheckDevice_) bloodGlucoseCheckDevice_ = std::make_shared<KSBloodGlucoseCheckAccessory>();
  return bloodGlucoseCheckDevice_;
}

const std::shared_ptr<KSBloodGlucoseDataModel>& KSBloodGlucoseCheckViewController::bloodGlucoseDataModel() {
  if (!bloodGlucoseDataModel_) bloodGlucoseDataModel_ = std::make_shared<KSBloodGlucoseDataModel>();
  return bloodGlucoseDataModel_;
}

// Lays out three fields 65 pt apart, each with its caption under it. The delegate comes from
// shared_from_this, so the controller must already be owned by a shared_ptr. Ending an edit in the
// value or period field reaches textFieldDidEndEditing through that delegate and refreshes the
// chart.
void KSBloodGlucoseCheckViewController::layoutDataInputArea() {
  const auto& content = contentView();
  auto delegate = std::dynamic_pointer_cast<kit::TextFieldDelegate>(shared_from_this());
  resultTextField_ =
      support::valueField({20, 0, 145, 30}, "请输入血糖值", "0.0",
                          kit::Value::object({{kIntegralPartDataSource, support::digitWheels({{0, 3}, {0, 9}})},
                                              {kFractionalPartDataSource, support::digitWheels({{0, 9}})}}),
                          25, delegate);
  content->addSubview(resultTextField_);
  content->addSubview(support::captionUnder(*resultTextField_, "血糖值\tmmol/L", true));

  measureTypeTextField_ = PickerTextField::initWithFrame({20, 65, 145, 30});
  measureTypeTextField_->setPlaceholder("选择测量时段");
  measureTypeTextField_->setDataSource(periods());
  // Held weakly, since the field belongs to the screen and a strong capture in its callback would
  // keep the screen alive.
  std::weak_ptr<KSBloodGlucoseCheckViewController> weak = weakSelf();
  // Another period is another reading: the stored one's advice goes.
  measureTypeTextField_->setDidSelectedResult([weak](const std::string&, long) {
    if (auto self = weak.lock()) self->enteredReadingMayHaveChanged();
  });
  measureTypeTextField_->setTextAlignment(kit::TextAlignment::Center);
  measureTypeTextField_->setFont(kit::Font::boldSystemFontOfSize(22));
  // The placeholder, wider than any period, keeps off the border: an inset
  // on either side, and it shrinks to fit between them.
  measureTypeTextField_->setLeftView(std::make_shared<kit::View>(kit::Rect(0, 0, 8, 30)));
  measureTypeTextField_->setLeftViewMode(kit::TextFieldViewMode::Always);
  measureTypeTextField_->setRightView(std::make_shared<kit::View>(kit::Rect(0, 0, 8, 30)));
  measureTypeTextField_->setRightViewMode(kit::TextFieldViewMode::Always);
  measureTypeTextField_->setAdjustsFontSizeToFitWidth(true);
  measureTypeTextField_->setMinimumFontSize(12);
  measureTypeTextField_->setTextColor(support::valueTextColor());
  UIViewViewDraw::drawBorderColor(*measureTypeTextField_, support::fieldBorderColor(), 1);
  measureTypeTextField_->setDelegate(delegate);
  content->addSubview(measureTypeTextField_);
  content->addSubview(support::captionUnder(*measureTypeTextField_, "测量时段", true));

  dateTextField_ = support::timeField({20, 130, 145, 30}, 15);
  // Has to follow the line that makes dateTextField_, which is handed over here.
  support::stampTimeOnEntry({resultTextField_}, dateTextField_);
  content->addSubview(dateTextField_);
  content->addSubview(support::captionUnder(*dateTextField_, "测量时间", true));
}

void KSBloodGlucoseCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  layoutDataInputArea();
  const auto& button = startButton();
  // Shifts the button from the frame it already has, so running this twice would move it twice.
  button->setFrame(button->frame().offsetBy(30, 20));
  const double top = segmentedControl()->frame().maxY() + 8;
  adviceTextWebView()->setFrame({0, top, KSMainScreen::width(), support::adviceHeight(230, 142)});
  disConnectBlueTooth();
}

void KSBloodGlucoseCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  // In Bluetooth mode the value and time are the meter's and can't be typed. The period field is
  // left out of the list: the meter's callback brings no period, so the member still picks it
  // there.
  setDidChangedInputModeStyle([weak](bool asBlueTooth) {
    if (auto self = weak.lock())
      support::setFieldsEditable({self->resultTextField_, self->dateTextField_}, !asBlueTooth);
  });
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    // The views are touched on the main queue, and the screen is locked inside the block, so one
    // that goes away in between is left alone.
    kit::dispatchMain([weak, connected] {
      auto self = weak.lock();
      if (!self) return;
      const auto& button = self->startButton();
      // The meter reports by itself. Only a reading not yet stored is
      // offered: one stored, or none, waits for the meter's next value.
      const long state = self->buttonStateForInstrumentReading();
      if (connected) {
        // Nothing of an earlier record beside the newly connected meter; a
        // reading of its own not yet stored stays, as does the one just
        // stored when it is back from the sign-in "提交" asked for.
        if (state != kButtonSubmit && !self->keepsShownReading()) self->clearReading();
        button->speedUpRemainingAnimation();
        self->changeCheckButtonStateTo(state);
        return;
      }
      // A waiting reading whose button already offers submission is left as it is when the link
      // drops; in the other cases the button follows the state worked out above.
      if (state != kButtonSubmit || button->buttonState() != kButtonSubmit) self->changeCheckButtonStateTo(state);
      // Animations still running from the connection are removed before the half-second one
      // starts.
      button->invalidateAllAnimations();
      button->strokeAnimationWithDuration(0.5, 0);
    });
  });
}

void KSBloodGlucoseCheckViewController::viewDidAppear(bool animated) {
  KSCheckItemsBaseViewController::viewDidAppear(animated);
  support::fitContentToChartAndAdvice(*this);
}

void KSBloodGlucoseCheckViewController::textFieldDidEndEditing(kit::TextField&) { chartFromFields(); }

void KSBloodGlucoseCheckViewController::chartFromFields() {
  const std::string& text = resultTextField_->text();
  const double value = support::doubleValue(text);
  // Negative while no period is chosen. The marker needs a row, so the chart is then left as it
  // is.
  const long period = measureTypeTextField_->currentSeletedIndex();
  if (period < 0) return;
  // A number refused leaves no arrow at the value before it.
  if (value < 0.2 || support::integerValue(text) > 50) glucoseView()->clearValue();
  else glucoseView()->setGlucoseValueDict({{kGlucoseValueKey, text}, {kMeasureTimeKey, period}});
}

std::string KSBloodGlucoseCheckViewController::enteredReading() {
  if (!resultTextField_ || !measureTypeTextField_ || !dateTextField_) return {};
  return resultTextField_->text() + "|" + std::to_string(measureTypeTextField_->currentSeletedIndex()) + "|" +
         dateTextField_->text();
}

// Each pair is a failing condition with its message. The limits themselves pass: 2.0 and 30.0 are
// accepted, 1.9 and 30.1 are not.
bool KSBloodGlucoseCheckViewController::isValidToSubmitForTips(bool showTips) {
  const double value = support::doubleValue(resultTextField_->text());
  return support::passesChecks(
      {
          {dateTextField_->text().empty(), "请填写测量时间"},
          {value < 2.0 || value > 30.0, "血糖合适的输入范围为2 ~ 30"},
          {measureTypeTextField_->text().empty(), "请选择测量时段"},
      },
      showTips, [this](const std::string& message) { support::showMessage(*this, message); });
}

void KSBloodGlucoseCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(
    DiscoveringResultBlock block) {
  auto weak = weakSelf();
  bloodGlucoseCheckDevice()->startDiscoveringBloodGlucoseServices(
      scanServices(),
      [weak](const kit::OptError& error, const kit::Value&, double glucose,
             const std::shared_ptr<kit::BLEPeripheral>& from) {
        // The error, value and peripheral are copied into the inner block, which also receives the
        // time handed on to valueArrived as the time received.
        deliverFromInstrument(weak, from, [error, glucose, from](KSCheckItemsBaseViewController& screen, kit::Date at) {
          static_cast<KSBloodGlucoseCheckViewController&>(screen).valueArrived(error, glucose, at, from);
        });
      },
      std::move(block));
}

void KSBloodGlucoseCheckViewController::valueArrived(const kit::OptError& error, double glucose, kit::Date received,
                                                     const std::shared_ptr<kit::BLEPeripheral>& from) {
  // An error leaves the fields and the chart as they were; it shows the message and puts the
  // button back to start.
  if (error) {
    support::showMessage(*this, error->localizedDescription);
    changeCheckButtonStateTo(kButtonStart);
    return;
  }
  // Compared as text with the field, which works because a meter value is written there in this
  // same form. A reading already held stops here, so its time and advice stay.
  const std::string value = kit::numberText(glucose);
  if (isHeldReading(value == resultTextField_->text(), from)) return;
  changeCheckButtonStateTo(kButtonSubmit);
  // A reading without its own advice yet: none of an earlier record beside it.
  pasteAdviceTextOntoWebView("");
  resultTextField_->setText(value);
  dateTextField_->setOwnText(takeInstrumentReading(received, from));
  // Comes after the value is in its field, because the chart reads it from there. With no period
  // chosen yet the marker waits until the member has picked one and that edit ends.
  chartFromFields();
}

void KSBloodGlucoseCheckViewController::instrumentReadingWasDropped() { clearReading(); }

// Empties value, time, advice and marker together, so none of them is left beside a new reading.
// The chosen period stays and applies to the next value.
void KSBloodGlucoseCheckViewController::clearReading() {
  resultTextField_->setText("");
  dateTextField_->setText("");
  pasteAdviceTextOntoWebView("");
  glucoseView()->clearValue();
}

void KSBloodGlucoseCheckViewController::instrumentSentNothingReadable() {
  support::showMessage(*this, kInstrumentNotWorkingMessage);
}

void KSBloodGlucoseCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  // The state is tested first, so in any other state a press neither submits nor brings up the
  // validation tips.
  if (startButton()->buttonState() == kButtonSubmit && isValidToSubmitForTips(true)) submitData();
}

void KSBloodGlucoseCheckViewController::submitData() {
  auto weak = weakSelf();
  // Value, time and period are copied at the press, before the sign-in step. What is posted is
  // therefore the reading the member pressed on, even if another arrives in the fields meanwhile.
  support::submitThroughLoginGate(*this, [weak, value = resultTextField_->text(), time = dateTextField_->text(),
                                          period = measureTypeTextField_->currentSeletedIndex()](
                                             KSCheckItemsBaseViewController&, const support::PressedReading& pressed) {
    auto self = weak.lock();
    if (!self) return;
    self->bloodGlucoseDataModel()->postBloodGlucoseData(
        value, time, period, "mmol/L",
        [weak, pressed](const kit::OptError& error, const kit::Value&) {
          // Locked again, because the screen may have gone while the post was under way.
          auto self = weak.lock();
          if (!self) return;
          support::finishSubmission(*self, pressed, error, *self->bloodGlucoseDataModel(), 6);
          // Asked for after finishSubmission, so that the button reflects the outcome of the
          // submission just handled.
          self->changeCheckButtonStateTo(support::buttonStateAfterSubmission(*self));
        },
        true);
  });
}
