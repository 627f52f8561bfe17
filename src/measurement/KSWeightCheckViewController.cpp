/*
 * Takes a weight, typed by hand or measured by a connected scale, shows it with its BMI and body
 * composition, and posts it as one record. A scale's reply goes through scaleAnswered into the
 * fields and labels; a typed weight joins it at didEndEditing, where the BMI is worked out. A
 * press on the button asks the scale or submits, depending on the button's state, so whatever
 * brings or drops a reading has to set that state too. Submitting copies the shown texts, passes
 * the login gate, requires a stature and only then posts.
 */
#include "measurement/KSWeightCheckViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "api/RecordRanges.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/runtime/run_loop.h"
#include "measurement/KSCheckScreenSupport.h"
#include "ui/KSMainScreen.h"
#include "ui/SimplifyAlertView.h"

namespace {

namespace support = KSCheckScreen;

constexpr const char* kNibName = "KSBodyCompositionResource";
// The most the screen takes by hand, below what a record holds.
constexpr double kHighestWeightByHand = 150;

// The pattern must take exactly one double. The buffer has room for 63 characters, and snprintf
// cuts what is longer.
std::string formatNumber(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Narrowing to float leaves about seven significant digits, one more than "%g" prints: 23.4 is
// held as 23.3999996 and still comes out as 23.4.
float floatOf(const kit::Value& result, const char* key) {
  return static_cast<float>(kit::doubleValue(kit::objectForKey(result, key)));
}

std::string textOf(const kit::Value& result, const char* key) {
  return kit::stringValue(kit::objectForKey(result, key));
}

// Kilograms and centimetres: 65 kg at 170 cm gives 65 / 2.89, about 22.5. The stature must not be
// zero, which callers rule out first.
double bmiOf(double weight, double stature) { return weight / ((stature / 100) * (stature / 100)); }

}  // namespace

KSBodyCompositionView::KSBodyCompositionView() {
  // The names have to match the nib's outlets. A label that is not connected stays null, so code
  // that reads or fills these labels tests them first.
  bindOutlet("BMRLabel", BMRLabel_);
  bindOutlet("fatRateLabel", fatRateLabel_);
  bindOutlet("boneWeightLabel", boneWeightLabel_);
  bindOutlet("muscleWeightLabel", muscleWeightLabel_);
  bindOutlet("innerFatLevelLabel", innerFatLevelLabel_);
  bindOutlet("waterRateLabel", waterRateLabel_);
}

// --- Parts ----------------------------------------------------------------

const std::shared_ptr<KSBodyStatusCheckAccessory>& KSWeightCheckViewController::bodyCheckAccessory() {
  if (!bodyCheckAccessory_) bodyCheckAccessory_ = std::make_shared<KSBodyStatusCheckAccessory>();
  return bodyCheckAccessory_;
}

const std::shared_ptr<BMIIndicatorView>& KSWeightCheckViewController::bmiIndicatorView() {
  if (!bmiIndicatorView_) bmiIndicatorView_ = BMIIndicatorView::initWithFrame({0, 0, KSMainScreen::width(), 170});
  return bmiIndicatorView_;
}

const std::shared_ptr<KSWeightStatureDataModel>& KSWeightCheckViewController::weightStatureDataModel() {
  if (!weightStatureDataModel_) weightStatureDataModel_ = std::make_shared<KSWeightStatureDataModel>();
  return weightStatureDataModel_;
}

const std::shared_ptr<KSBodyCompositionView>& KSWeightCheckViewController::bodyCompositionView() {
  if (!bodyCompositionView_) {
    auto nib = kit::NibLoader::loadNibNamed(kNibName, shared_from_this());
    // The board has to be the nib's first top-level object; an object of another class there casts
    // to null and ends in the fallback below.
    if (nib && !nib->topLevelObjects.empty())
      bodyCompositionView_ = std::dynamic_pointer_cast<KSBodyCompositionView>(nib->topLevelObjects.front());
    // A missing nib leaves an empty board rather than no screen.
    if (!bodyCompositionView_) bodyCompositionView_ = std::make_shared<KSBodyCompositionView>();
  }
  return bodyCompositionView_;
}

void KSWeightCheckViewController::layoutCheckDataArea() {
  const auto& content = contentView();
  auto delegate = std::dynamic_pointer_cast<kit::TextFieldDelegate>(shared_from_this());
  // Three whole digits, the first 0 or 1, and one decimal, so the wheels reach 199.9. The lower
  // limit for weights by hand is applied only at submission, in isValidToSubmitForTips.
  auto weightWheels = [] {
    return kit::Value::object({{kIntegralPartDataSource, support::digitWheels({{0, 1}, {0, 9}, {0, 9}})},
                               {kFractionalPartDataSource, support::digitWheels({{0, 9}})}});
  };
  weigthTextField_ = support::valueField({20, 10, 145, 30}, "请输入体重", "0.0", weightWheels(), 25, delegate);
  content->addSubview(weigthTextField_);
  content->addSubview(support::captionUnder(*weigthTextField_, "体重\tkg", false));
  BMITextField_ = support::valueField({20, 75, 145, 30}, "请输入体重", "0.0", weightWheels(), 25, delegate);
  // The BMI is calculated from a weight and a stature and not typed, so its field loses the border
  // and takes no input.
  BMITextField_->layer()->setBorderWidth(0);
  BMITextField_->setEnabled(false);
  content->addSubview(BMITextField_);
  content->addSubview(support::captionUnder(*BMITextField_, "BMI指数", false));
  dateTextField_ = support::timeField({20, 130, 145, 30}, 15);
  support::stampTimeOnEntry({weigthTextField_}, dateTextField_);
  dateTextField_->setFont(kit::Font::systemFontOfSize(15));
  content->addSubview(dateTextField_);
  content->addSubview(support::captionUnder(*dateTextField_, "测量时间", false));
  content->addSubview(startButton());
}

// --- Lifecycle ------------------------------------------------------------

void KSWeightCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  layoutCheckDataArea();
  const auto& content = contentView();
  const double centreX = content->frame().width() / 2;
  const auto& button = startButton();
  // To the right of the input column, whose fields end at x = 20 + 145 = 165.
  button->setFrame({185, 20, button->frame().width(), button->frame().height()});
  const auto& board = bodyCompositionView();
  content->addSubview(board);
  board->setCenter({centreX, 260});
  const auto& tabs = segmentedControl();
  tabs->setCenter({centreX, 355});
  // The body board above and the chart below can reach into the strip of the tabs, so the tabs are
  // moved in front to stay visible and pressable.
  content->bringSubviewToFront(tabs);
  const auto& chart = bmiIndicatorView();
  const kit::Rect c = chart->frame();
  // Ten points under the tabs' centre: 355 + 10 = 365. The advice view then covers the same area
  // less eight points at top and bottom, so a chart 170 high gives it y = 373 and a height of 154.
  // The chart must be placed first, since the advice view copies its frame.
  chart->setFrame({c.x(), tabs->center().y + 10, c.width(), c.height()});
  const kit::Rect placed = chart->frame();
  adviceTextWebView()->setFrame({placed.x(), placed.y() + 8, placed.width(), placed.height() - 16});
  support::fitContentToChartAndAdvice(*this);
  // Read after the fit, so that the ten points come off the height the fit has left.
  const kit::Rect f = content->frame();
  content->setFrame({f.x(), f.y(), f.width(), f.height() - 10});
  disConnectBlueTooth();
}

void KSWeightCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  // In instrument mode the fields are locked, so the weight and time shown stay the scale's. The
  // BMI field is not in the list because it is disabled in both modes.
  setDidChangedInputModeStyle([weak](bool asBlueTooth) {
    if (auto self = weak.lock())
      support::setFieldsEditable({self->weigthTextField_, self->dateTextField_}, !asBlueTooth);
  });
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    // Handled on a later turn of the main queue. The screen may be gone by then, so the pointer is
    // locked inside the block and not before it.
    kit::dispatchMain([weak, connected] {
      if (auto self = weak.lock()) self->connectionChanged(connected);
    });
  });
}

void KSWeightCheckViewController::viewWillAppear(bool animated) {
  KSCheckItemsBaseViewController::viewWillAppear(animated);
  // A stature filled in meanwhile counts at once.
  updateBMIWithMemberStature();
  // With an instrument, connectionChanged and the scale's reply decide what the button offers;
  // only input by hand starts out ready to submit.
  if (isInstrumentMode()) return;
  auto weak = weakSelf();
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto& button = self->startButton();
    // A button that already offers submission, as on a second showing, is left alone and its
    // stroke is not drawn again.
    if (button->buttonState() == kButtonSubmit) return;
    self->changeCheckButtonStateTo(kButtonSubmit);
    button->invalidateAllAnimations();
    button->strokeAnimationWithDuration(0.5, 1);
  });
}

// Decides what remains of a reading when the connection changes. Connecting drops it unless it is
// being kept across a sign-in; disconnecting leaves the values on screen and settles only whether
// they can still be submitted.
void KSWeightCheckViewController::connectionChanged(bool connected) {
  const auto& button = startButton();
  if (connected) {
    if (keepsShownReading()) {
      // Back from the sign-in "提交" asked for: the reading pressed stays,
      // offered until it is stored.
      changeCheckButtonStateTo(buttonStateForInstrumentReading());
    } else {
      // The two calls belong together: the first forgets the reading itself, the second empties
      // what shows it. With only one of them, values would stand without a reading or a reading
      // without values.
      dropInstrumentReading();
      clearDrawnReading();
      // Nothing is left to submit: the scale measures at "开始".
      changeCheckButtonStateTo(kButtonStart);
    }
    button->strokeAnimationWithDuration(0.1, 1);
    return;
  }
  // A reading taken and not yet submitted stays submittable; one already
  // stored is shown but not offered again.
  if (hasInstrumentReading() && !weigthTextField_->text().empty() && !BMITextField_->text().empty()) {
    if (button->buttonState() != kButtonSubmit) changeCheckButtonStateTo(kButtonSubmit);
  } else {
    changeCheckButtonStateTo(kButtonStart);
  }
  button->invalidateAllAnimations();
  button->strokeAnimationWithDuration(0.1, 0);
}

void KSWeightCheckViewController::clearDrawnReading() {
  weigthTextField_->setText("");
  BMITextField_->setText("");
  // Nothing of the earlier reading stays beside the empty values: not its
  // time, not its advice.
  dateTextField_->setText("");
  pasteAdviceTextOntoWebView("");
  bmiIndicatorView()->clearValue();
  const auto& board = bodyCompositionView();
  // A board that did not come from its nib has no connected labels, so each may be null.
  for (const auto& label : {board->BMRLabel(), board->fatRateLabel(), board->boneWeightLabel(),
                            board->muscleWeightLabel(), board->innerFatLevelLabel(), board->waterRateLabel()})
    if (label) label->setText("");
}

// --- Values ---------------------------------------------------------------

double KSWeightCheckViewController::memberStature() {
  // The signed-in member's stature in centimetres, 0 when the profile has none. Callers read 0 as
  // unknown and work out no BMI with it.
  const std::string text = KSUserModel::text(KSUserModel::currentUser()->stature);
  return text.empty() ? 0 : static_cast<float>(support::doubleValue(text));
}

void KSWeightCheckViewController::updateBMIWithMemberStature() {
  if (!weigthTextField_) return;
  const double weight = support::doubleValue(weigthTextField_->text());
  const double stature = memberStature();
  // A weight outside 1 < w ≤ 200 or an unknown stature leaves the BMI on screen as it is; the
  // negated test turns a NaN away as well. Otherwise 70 kg at 175 cm gives 70 / 3.0625 = 22.857,
  // shown as 22.9, while the indicator gets the unrounded value.
  if (!(static_cast<float>(weight) > 1 && static_cast<float>(weight) <= 200) || stature == 0) return;
  const double bmi = bmiOf(weight, stature);
  BMITextField_->setText(formatNumber("%0.1f", bmi));
  bmiIndicatorView()->setBMIValue(bmi);
}

// Returns true when the caller has to stop because nobody is signed in, and opens the sign-in on
// the way. The finish block is empty, so nothing resumes by itself afterwards.
bool KSWeightCheckViewController::askToSignInFirst() {
  auto user = KSUserModel::currentUser();
  const bool signedIn = user->isCurrentUserValid();
  // Set in both cases, so that a true left by an earlier call does not outlast the sign-in.
  setDidPresentedLoginViewController(!signedIn);
  if (!signedIn) user->operationAuthorizeWithFinishBlock([](bool) {}, false);
  return !signedIn;
}

void KSWeightCheckViewController::textFieldDidEndEditing(kit::TextField&) { didEndEditing(); }

// The common end of typed input and of a scale's reading. Without a signed-in user the BMI is not
// worked out here; viewWillAppear does it when the screen is shown again.
void KSWeightCheckViewController::didEndEditing() {
  if (askToSignInFirst()) return;
  updateBMIWithMemberStature();
}

void KSWeightCheckViewController::pasteDataOntoViewWithSource(const kit::Value& result, kit::Date received,
                                                              const std::shared_ptr<kit::BLEPeripheral>& from) {
  auto instrument = connectedInstrument();
  // The peripheral that came with the reading goes first; the connected instrument stands in only
  // when none was given, and without either the source is null.
  const auto source = from ? from : instrument ? instrument->peripheral : nullptr;
  weigthTextField_->setText(formatNumber("%.2lf", floatOf(result, kWeightKey)));
  // The time is worked out from the moment the reply was received, not from the moment it is
  // drawn.
  dateTextField_->setOwnText(takeInstrumentReading(received, source));
  // First with the stature the scale echoed, then with the member's.
  const double echoed = floatOf(result, kStatureKey);
  // A zero stature would mean dividing by zero, so the scale's BMI is then skipped. The weight is
  // read back from its field, which makes the BMI fit the two decimals shown.
  if (echoed != 0)
    BMITextField_->setText(formatNumber("%0.1f", bmiOf(support::doubleValue(weigthTextField_->text()), echoed)));
  const auto& board = bodyCompositionView();
  auto set = [](const std::shared_ptr<kit::Label>& label, std::string text) {
    if (label) label->setText(std::move(text));
  };
  set(board->BMRLabel(), textOf(result, kCaloryKey));
  set(board->fatRateLabel(), formatNumber("%g", floatOf(result, kFatKey)));
  set(board->boneWeightLabel(), formatNumber("%g", floatOf(result, kBoneKey)));
  set(board->muscleWeightLabel(), formatNumber("%g", floatOf(result, kMuscleKey)));
  set(board->innerFatLevelLabel(), textOf(result, kVisceraFatKey));
  set(board->waterRateLabel(), formatNumber("%g", floatOf(result, kWaterContentKey)));
  // Has to follow the weight field, which it reads. For a signed-in member with a known stature it
  // replaces the BMI just written, and it is also the step that moves the indicator; otherwise the
  // BMI from the scale's stature stands.
  didEndEditing();
}

// Identifies a reading by its weight and time. The BMI is left out, so a changed stature alone
// does not make it another reading. Before the fields exist the text is empty.
std::string KSWeightCheckViewController::enteredReading() {
  if (!weigthTextField_ || !dateTextField_) return {};
  return weigthTextField_->text() + "|" + dateTextField_->text();
}

bool KSWeightCheckViewController::isValidToSubmitForTips(bool showTips) {
  const double weight = support::doubleValue(weigthTextField_->text());
  // The record holds the weight and the BMI sent with it (to a tenth), so
  // for a known stature the weight's range is narrowed to the BMI's.
  double lowest = ranges::kWeight.low, highest = kHighestWeightByHand;
  // Without a stature there is no BMI to test, so this stays true and only the weight's own range
  // counts. submitData asks for the stature later.
  bool bmiHeld = true;
  if (const double stature = memberStature(); stature > 0) {
    const double square = (stature / 100) * (stature / 100);
    // Both limits are rounded inwards to a tenth, so the tip names no weight whose BMI falls
    // outside. With BMI limits of, say, 10 and 45 at 175 cm, 10 × 3.0625 = 30.625 becomes 30.7 and
    // 45 × 3.0625 = 137.8125 becomes 137.8. The max and min let these limits narrow the weight's
    // range but not widen it.
    lowest = std::max(lowest, std::ceil(ranges::kBMI.low * square * 10) / 10);
    highest = std::min(highest, std::floor(ranges::kBMI.high * square * 10) / 10);
    // Tested after rounding to one decimal, the form in which the BMI is posted, so the check sees
    // the number the record will hold.
    bmiHeld = ranges::kBMI.holds(support::doubleValue(formatNumber("%0.1f", bmiOf(weight, stature))));
  }
  // The tip for the weight quotes the narrowed limits, so members read the range that applies to
  // their own stature.
  return support::passesChecks(
      {
          {dateTextField_->text().empty(), "请填写测量时间"},
          {!(weight >= lowest && weight <= highest) || !bmiHeld, support::rangeWords("体重", {lowest, highest})},
      },
      showTips, [this](const std::string& message) { support::showMessage(*this, message); });
}

// --- Instrument -----------------------------------------------------------

void KSWeightCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) {
  bodyCheckAccessory()->startDiscoveringServices(scanServices(), std::move(block));
}

void KSWeightCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  // The panel tells whether a scale is connected, the button what a press means. "开始" with a
  // connected panel asks the scale; without one the press ends after the sign-in check.
  const long panel = progressView()->currentState();
  const long state = startButton()->buttonState();
  // "开始" waits for the sign-in and is pressed again; "提交" stores after it
  // what it was pressed on.
  if (state != kButtonSubmit && askToSignInFirst()) return;
  if (panel == KSBLEConnectionProgressView::kStateConnected && state == kButtonStart) {
    // The stature goes to the scale as a single byte, which has room for 0 to 255 cm.
    const auto stature =
        static_cast<uint8_t>(support::integerValue(KSUserModel::text(KSUserModel::currentUser()->stature)) & 0xFF);
    auto weak = weakSelf();
    bodyCheckAccessory()->fetchResultWithGender(
        kGender, kUserGroup, kSportLevel, stature, kAge, kMeasureType,
        [weak](const kit::Value& result, const kit::OptError& error, const std::shared_ptr<kit::BLEPeripheral>& from) {
          // Takes the screen as an argument and captures none, so the same step serves both ways
          // below and the waiting request does not keep the screen alive.
          auto answered = [result, error, from](KSCheckItemsBaseViewController& screen, kit::Date at) {
            static_cast<KSWeightCheckViewController&>(screen).scaleAnswered(result, error, at, from);
          };
          if (from) {
            deliverFromInstrument(weak, from, std::move(answered));
            return;
          }
          // The write failed before any scale was asked.
          kit::dispatchMain([weak, answered, at = kit::Date::now()] {
            if (auto self = weak.lock()) answered(*self, at);
          });
        });
    // Nothing is submitted on this press: the reply comes later, and scaleAnswered then switches
    // the button.
    return;
  }
  if (state != kButtonSubmit) return;
  // A reading from the scale is tried first. What remains is typed input, or instrument mode
  // without a reading, and has to pass the range check; while an instrument is still connecting
  // the press is ignored.
  if (isInstrumentMode() && hasInstrumentReading()) {
    // A reading of the scale is not range-checked.
    submitData();
  } else if ((panel != KSBLEConnectionProgressView::kStateConnecting || !isInstrumentMode()) &&
             isValidToSubmitForTips(true)) {
    submitData();
  }
}

void KSWeightCheckViewController::scaleAnswered(const kit::Value& result, const kit::OptError& error,
                                                kit::Date received, const std::shared_ptr<kit::BLEPeripheral>& from) {
  // A failed measurement only raises the alert: the values on screen and the button's state stay
  // as they were.
  if (error) {
    KSDataHelper::tipsAlertWithTitle("测量失败", error->localizedDescription, "确定");
    return;
  }
  // A reading without its own advice yet: none of an earlier record beside it.
  pasteAdviceTextOntoWebView("");
  pasteDataOntoViewWithSource(result, received, from);
  // Last, because from this state on a press posts whatever the fields hold.
  changeCheckButtonStateTo(kButtonSubmit);
}

// --- Submission -----------------------------------------------------------

void KSWeightCheckViewController::submitData() {
  if (startButton()->buttonState() != kButtonSubmit) return;
  const auto& board = bodyCompositionView();
  auto text = [](const std::shared_ptr<kit::Label>& label) { return label ? label->text() : std::string(); };
  // Copied at the press, since a sign-in may come between and connectionChanged can empty the
  // views meanwhile. The values are matched by position, so their order must follow the members of
  // Shown: water rate and visceral fat level stand before bone and muscle here, unlike in
  // pasteDataOntoViewWithSource.
  Shown shown{weigthTextField_->text(),       BMITextField_->text(),
              text(board->BMRLabel()),        text(board->fatRateLabel()),
              text(board->waterRateLabel()),  text(board->innerFatLevelLabel()),
              text(board->boneWeightLabel()), text(board->muscleWeightLabel()),
              dateTextField_->text()};
  auto weak = weakSelf();
  support::passLoginGate(
      *this, [weak, shown = std::move(shown)](KSCheckItemsBaseViewController&, const support::PressedReading& pressed) {
        auto self = weak.lock();
        if (!self) return;
        // Asked only behind the login gate, because the stature belongs to whoever is signed in by
        // then.
        if (memberStature() == 0) {
          SimplifyAlertView::alertWithTitle(
              "资料不完整", "您还没有设置您的身高信息，请在“个人情况”中完善身高信息！",
              [weak](long index) {
                // Index 1 is the one button besides cancel, "去完善"; any other index just closes the
                // alert.
                if (index != 1) return;
                kit::dispatchMain([weak] {
                  if (auto self = weak.lock()) self->askToCompleteProfile();
                });
              },
              std::optional<std::string>("取消"), std::vector<kit::Value>{kit::Value("去完善")});
          // The submission ends here without a post; the shown values stay where they are.
          return;
        }
        self->postRecord(shown, pressed);
      });
}

void KSWeightCheckViewController::askToCompleteProfile() {
  // The overlay bridges the time until the profile screen is up. It is taken away by `hide`, on
  // each way out of this method.
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto& registry = kit::ClassRegistry::shared();
  // The questionnaires' home where it is registered, a titled stand-in otherwise.
  auto home =
      std::dynamic_pointer_cast<kit::ViewController>(registry.make("KSHistoricalInfoCollectionHomeViewController"));
  if (!home) {
    home = std::make_shared<kit::ViewController>();
    home->setTitle("完善资料");
  }
  auto navigation =
      std::dynamic_pointer_cast<kit::NavigationController>(registry.make("KSMainNavigationViewController"));
  // A registered navigation controller is made empty and is given the home afterwards; the plain
  // one is built around it.
  if (navigation) navigation->setViewControllers({home});
  else navigation = std::make_shared<kit::NavigationController>(home);
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  std::shared_ptr<kit::ViewController> presenter = delegate ? delegate->navigationController() : nullptr;
  // Held weakly, so a pending presentation does not keep this screen's view alive.
  std::weak_ptr<kit::View> weakView = view();
  auto hide = [weakView] {
    if (auto v = weakView.lock()) kit::ProgressHUD::hideAllHUDsForView(v, true);
  };
  // When there is no presenter, or it declines, no completion can be counted on, so the overlay is
  // removed directly.
  if (!presenter || !presenter->presentViewController(navigation, true, hide)) hide();
}

void KSWeightCheckViewController::postRecord(const Shown& shown, const support::PressedReading& pressed) {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  const std::string stature = KSUserModel::text(KSUserModel::currentUser()->stature);
  // The BMI goes with the stature it is posted with: a member who signed in
  // after pressing has one of their own.
  std::string bmi = shown.bmi;
  const double weight = support::doubleValue(shown.weight);
  // The same bounds as in updateBMIWithMemberStature; outside them the BMI text copied at the
  // press is posted unchanged. The division is sound because submitData has just turned away a
  // stature of zero.
  if (static_cast<float>(weight) > 1 && static_cast<float>(weight) <= 200)
    bmi = formatNumber("%0.1f", bmiOf(weight, memberStature()));
  auto self = sharedAs<KSWeightCheckViewController>();
  // The completion keeps the screen until the reply.
  weightStatureDataModel()->postDataType(
      "tcf", shown.weight, shown.BMR, stature, bmi, shown.fatRate, shown.waterRate, shown.innerFatLevel,
      shown.boneWeight, shown.muscleWeight, shown.time, "kg", "cm",
      [self, pressed](const kit::OptError& error, const kit::Value&) {
        // Runs for a failure as for a success. Only a success goes on to change the button, so
        // after a failed post "提交" can be pressed again.
        support::finishSubmission(*self, pressed, error, *self->weightStatureDataModel(), 9);
        if (error) return;
        self->changeCheckButtonStateTo(support::buttonStateAfterSubmission(*self));
      },
      true);
}
