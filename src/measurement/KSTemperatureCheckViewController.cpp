#include "measurement/KSTemperatureCheckViewController.h"

#include "api/RecordRanges.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/runtime/run_loop.h"
#include "measurement/KSCheckScreenSupport.h"
#include "ui/KSMainScreen.h"

namespace {

namespace support = KSCheckScreen;

}  // namespace

const std::shared_ptr<KSTemperatureCheckAccessory>& KSTemperatureCheckViewController::tempratureCheckAccessory() {
  if (!tempratureCheckAccessory_) {
    tempratureCheckAccessory_ = std::make_shared<KSTemperatureCheckAccessory>();
    // The thermometer may report without being asked.
    tempratureCheckAccessory_->setFetchResultBlock(readingHandler());
  }
  return tempratureCheckAccessory_;
}

const std::shared_ptr<TemperatureIndicatorView>& KSTemperatureCheckViewController::temperatureIndicatoreView() {
  if (!temperatureIndicatoreView_)
    temperatureIndicatoreView_ = TemperatureIndicatorView::initWithFrame({0, 0, KSMainScreen::width(), 140});
  return temperatureIndicatoreView_;
}

const std::shared_ptr<KSTemperatureDataModel>& KSTemperatureCheckViewController::temperatureDataModel() {
  if (!temperatureDataModel_) temperatureDataModel_ = std::make_shared<KSTemperatureDataModel>();
  return temperatureDataModel_;
}

void KSTemperatureCheckViewController::layoutCheckDataArea() {
  const auto& content = contentView();
  auto delegate = std::dynamic_pointer_cast<kit::TextFieldDelegate>(shared_from_this());
  temperatureTextField_ = support::valueField(
      {20, 20, 135, 30}, "请输入体温", "0.0",
      kit::Value::object({{kIntegralPartDataSource,
                           kit::Value::array({support::wheel({"0", "3", "4"}), support::digitWheels({{0, 9}})[0]})},
                          {kFractionalPartDataSource, support::digitWheels({{0, 9}})}}),
      25, delegate);
  content->addSubview(temperatureTextField_);
  content->addSubview(support::captionUnder(*temperatureTextField_, "体温\t℃", false));
  const auto& button = startButton();
  button->setCenter({button->center().x, temperatureTextField_->center().y + 40});
  const kit::Rect t = temperatureTextField_->frame();
  dateTextField_ = support::timeField({t.x(), t.maxY() + 50, 135, t.height()}, 15);
  // This field is narrower than the other screens' time fields: keep the
  // shrunk time clear of its border on both sides.
  for (auto setter : {&kit::TextField::setLeftView, &kit::TextField::setRightView}) {
    auto spacer = std::make_shared<kit::View>(kit::Rect{0, 0, 4, t.height()});
    spacer->setUserInteractionEnabled(false);  // a tap there still opens the picker
    ((*dateTextField_).*setter)(spacer);
  }
  dateTextField_->setLeftViewMode(kit::TextFieldViewMode::Always);
  dateTextField_->setRightViewMode(kit::TextFieldViewMode::Always);
  support::stampTimeOnEntry({temperatureTextField_}, dateTextField_);
  content->addSubview(dateTextField_);
  content->addSubview(support::captionUnder(*dateTextField_, "测量时间", false));
}

void KSTemperatureCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  layoutCheckDataArea();
  const auto& content = contentView();
  const auto& button = startButton();
  button->setFrame({180, 22, button->frame().width(), button->frame().height()});
  const auto& tabs = segmentedControl();
  tabs->setCenter({content->frame().width() / 2, 190});
  const auto& chart = temperatureIndicatoreView();
  const kit::Rect c = chart->frame();
  chart->setFrame({c.x(), tabs->center().y + 10, c.width(), c.height()});
  adviceTextWebView()->setFrame({0, tabs->frame().maxY() + 8, KSMainScreen::width(), support::adviceHeight(240, 152)});
  disConnectBlueTooth();
}

void KSTemperatureCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  setDidChangedInputModeStyle([weak](bool asBlueTooth) {
    if (auto self = weak.lock())
      support::setFieldsEditable({self->temperatureTextField_, self->dateTextField_}, !asBlueTooth);
  });
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    kit::dispatchMain([weak, connected] {
      if (auto self = weak.lock()) self->connectionChanged(connected);
    });
  });
}

void KSTemperatureCheckViewController::connectionChanged(bool connected) {
  const auto& button = startButton();
  if (connected) {
    if (keepsShownReading()) {
      // Back from the sign-in "提交" asked for: the reading pressed stays,
      // offered until it is stored.
      changeCheckButtonStateTo(buttonStateForInstrumentReading());
    } else {
      // A new connection starts from an empty reading: "提交" comes with the
      // thermometer's first one, "开始" reads it meanwhile.
      dropInstrumentReading();
      changeCheckButtonStateTo(kButtonStart);
      // Nothing of an earlier record beside it: not its value, time or advice.
      temperatureTextField_->setText("");
      dateTextField_->setText("");
      pasteAdviceTextOntoWebView("");
      temperatureIndicatoreView()->clearValue();
    }
    button->invalidateAllAnimations();
    button->strokeAnimationWithDuration(0.1, 1);
    return;
  }
  // A reading not yet stored stays submittable; one stored is not offered again.
  if (isInstrumentMode() && hasInstrumentReading()) {
    changeCheckButtonStateTo(kButtonSubmit);
    return;
  }
  changeCheckButtonStateTo(kButtonStart);
  button->invalidateAllAnimations();
  button->strokeAnimationWithDuration(0.1, 0);
}

KSTemperatureCheckAccessory::FetchResultBlock KSTemperatureCheckViewController::readingHandler() {
  auto weak = weakSelf();
  return [weak](long mode, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>& from) {
    deliverFromInstrument(weak, from, [mode, text, from](KSCheckItemsBaseViewController& screen, kit::Date at) {
      static_cast<KSTemperatureCheckViewController&>(screen).readingArrived(mode, text, at, from);
    });
  };
}

void KSTemperatureCheckViewController::readingArrived(long mode, const std::string& text, kit::Date received,
                                                      const std::shared_ptr<kit::BLEPeripheral>& from) {
  if (mode == 1) {
    instrumentWasHeard();
    support::showMessageOnParent(*this, kWrongModeMessage);
    return;
  }
  // The thermometer holds its last measurement, and every poll reads it
  // again: the value shown, read again, is the same measurement (its time
  // and advice stay, and once stored it is not offered again), also as the
  // connection after the sign-in "提交" asked for begins. Only after 开始
  // is the value read a new measurement, even when equal.
  const bool same = text == temperatureTextField_->text();
  if (isHeldReading(same, from)) return;
  if (same && !measurementAsked_) {
    instrumentWasHeard();
    return;
  }
  measurementAsked_ = false;
  changeCheckButtonStateTo(kButtonSubmit);
  // A reading without its own advice yet: none of an earlier record beside it.
  pasteAdviceTextOntoWebView("");
  temperatureTextField_->setText(text);
  dateTextField_->setOwnText(takeInstrumentReading(received, from));
  chartFromField();
}

void KSTemperatureCheckViewController::instrumentSentNothingReadable() {
  // As when a measurement finds nothing to read.
  KSDataHelper::tipsAlertWithTitle("测量失败", kInstrumentNotWorkingMessage, "确定");
}

void KSTemperatureCheckViewController::textFieldDidEndEditing(kit::TextField&) { chartFromField(); }

void KSTemperatureCheckViewController::chartFromField() {
  const double t = static_cast<float>(support::doubleValue(temperatureTextField_->text()));
  // A number refused leaves no arrow at the value before it.
  if (ranges::kTemperature.holds(t)) temperatureIndicatoreView()->setTemperatureValue(t);
  else temperatureIndicatoreView()->clearValue();
}

std::string KSTemperatureCheckViewController::enteredReading() {
  if (!temperatureTextField_ || !dateTextField_) return {};
  return temperatureTextField_->text() + "|" + dateTextField_->text();
}

void KSTemperatureCheckViewController::showSubmitMessage(const std::string& text) {
  support::showMessageOnParent(*this, text);
}

bool KSTemperatureCheckViewController::isValidToSubmitForTips(bool showTips) {
  const double t = support::doubleValue(temperatureTextField_->text());
  return support::passesChecks(
      {
          {dateTextField_->text().empty(), "请填写测量时间"},
          {!ranges::kTemperature.holds(t), support::rangeWords("体温", ranges::kTemperature)},
      },
      showTips, [this](const std::string& message) { support::showMessageOnParent(*this, message); });
}

void KSTemperatureCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(
    DiscoveringResultBlock block) {
  tempratureCheckAccessory()->startDiscoveringTemperatureServices(scanServices(), std::move(block));
}

void KSTemperatureCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  const long panel = progressView()->currentState();
  const long state = startButton()->buttonState();
  if (panel == KSBLEConnectionProgressView::kStateConnected && state == kButtonStart) {
    measurementAsked_ = true;
    measurementStarted();
    tempratureCheckAccessory()->fetchResultWithFinishedBlock(readingHandler(), [](const kit::OptError& error) {
      if (!error) return;
      const std::string message = error->localizedDescription;
      kit::dispatchMain([message] { KSDataHelper::tipsAlertWithTitle("测量失败", message, "确定"); });
    });
    return;
  }
  if (state == kButtonSubmit && panel != KSBLEConnectionProgressView::kStateConnecting && isValidToSubmitForTips(true))
    submitData();
}

void KSTemperatureCheckViewController::submitData() {
  if (startButton()->buttonState() != kButtonSubmit) return;
  support::submitThroughLoginGate(
      *this, [value = temperatureTextField_->text(), time = dateTextField_->text()](
                 KSCheckItemsBaseViewController& screen, const support::PressedReading& pressed) {
        // The post's completion keeps the screen until the reply.
        auto self = screen.sharedAs<KSTemperatureCheckViewController>();
        self->temperatureDataModel()->postTemperatureData(
            value, time,
            [self, pressed](const kit::OptError& error, const kit::Value&) {
              support::finishSubmission(*self, pressed, error, *self->temperatureDataModel(), 2);
              if (error) return;
              self->changeCheckButtonStateTo(support::buttonStateAfterSubmission(*self));
            },
            true);
      });
}
