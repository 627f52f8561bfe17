/*
 * Runs a step-counting session from the start button to the upload. A tap first needs
 * authorization and a known weight, then starts the counter; its reports fill the fields on the
 * main queue and turn the button into a submit button, whose tag tells the tap handler which of
 * the two roles applies. The weight comes from the member's history or from an alert. A lock
 * overlay can cover the screen meanwhile, dimming it and keeping it awake. Submitting stops the
 * counter and sends the figures as the fields show them.
 */
#include "measurement/KSExerciseCheckViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/app/application.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"
#include "ui/KSMainScreen.h"
#include "ui/NumericalInputTextField.h"
#include "ui/SimplifyAlertView.h"

namespace {

kit::Color fieldGrey() { return kit::Color::white(52 / 255.0); }

std::shared_ptr<kit::TextField> numberField(const kit::Rect& frame) {
  auto field = std::make_shared<kit::TextField>(frame);
  field->setPlaceholder("0");
  field->setTextAlignment(kit::TextAlignment::Center);
  field->setFont(kit::Font::boldSystemFontOfSize(25));
  field->setTextColor(fieldGrey());
  // The figures are for display: code writes them, and the upload reads them back from the fields.
  field->setEnabled(false);
  return field;
}

std::shared_ptr<kit::Label> caption(const kit::Rect& frame, const std::string& text, double size) {
  auto label = std::make_shared<kit::Label>(frame);
  label->setText(text);
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setFont(kit::Font::boldSystemFontOfSize(size));
  label->setTextColor(fieldGrey());
  return label;
}

std::string format(const char* pattern, double value) {
  char text[64];
  // Longer output is cut to fit the buffer and still ends with a null.
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The platform's reading of a text as a number: the leading number, 0 when
// there is none.
double leadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

// Lets the screen be created by its registered name, so the class must be registered before that
// name is looked up.
void KSExerciseCheckViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSExerciseCheckViewController>(KSCheckScreenClass::kExercise);
}

KSExerciseCheckViewController::KSExerciseCheckViewController() = default;

KSExerciseCheckViewController::~KSExerciseCheckViewController() {
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
}

// Callbacks hold this instead of a strong pointer, so a pending reply or a stored handler does not
// keep the screen alive. It goes through shared_from_this and therefore cannot be used in the
// constructor.
std::weak_ptr<KSExerciseCheckViewController> KSExerciseCheckViewController::weakSelf() {
  return std::static_pointer_cast<KSExerciseCheckViewController>(
      std::static_pointer_cast<kit::Object>(shared_from_this()));
}

// --- Parts ------------------------------------------------------------------

const std::shared_ptr<KSWeightStatureDataModel>& KSExerciseCheckViewController::lastestWeightFetcher() {
  if (!lastestWeightFetcher_) lastestWeightFetcher_ = std::make_shared<KSWeightStatureDataModel>();
  return lastestWeightFetcher_;
}

const std::shared_ptr<KSStepCounterDataModel>& KSExerciseCheckViewController::stepCounterDataModel() {
  if (!stepCounterDataModel_) stepCounterDataModel_ = std::make_shared<KSStepCounterDataModel>();
  return stepCounterDataModel_;
}

// Built on first use, from the nib or, failing that, as a plain view, so callers get no null. It
// starts hidden, and its slide handler is set here once, which leads to
// cancelLockScreenBlockAction.
const std::shared_ptr<KSLockScreenView>& KSExerciseCheckViewController::lockScreenView() {
  if (!lockScreenView_) {
    lockScreenView_ = KSLockScreenView::loadFromNib(shared_from_this());
    if (!lockScreenView_) lockScreenView_ = std::make_shared<KSLockScreenView>();
    lockScreenView_->setHidden(true);
    if (auto label = lockScreenView_->lockLabel()) {
      auto weak = weakSelf();
      label->setDidSlideUnlocked([weak] {
        if (auto self = weak.lock()) self->cancelLockScreenBlockAction();
      });
    }
  }
  return lockScreenView_;
}

std::shared_ptr<kit::NavigationItem> KSExerciseCheckViewController::containerNavigationItem() {
  auto parent = parentViewController();
  // Inside a container that is not a navigation controller, the container's item is used, so the
  // lock button goes to the container's bar item and not to this screen's own.
  if (parent && !std::dynamic_pointer_cast<kit::NavigationController>(parent)) return parent->navigationItem();
  return navigationItem();
}

// --- Layout and lifecycle ---------------------------------------------------------

void KSExerciseCheckViewController::configureSubViews() {
  const auto& content = contentView();
  stepCountTextField_ = numberField({20, 0, 110, 35});
  caloryCountTextField_ = numberField({20, 80, 110, 35});
  distanceCountTextField_ = numberField({20, 160, 110, 35});
  dateTextField_ = KSDateTimePickTextField::initWithFrame(
      {155, 160, 145, 35}, kit::DatePickerMode::DateAndTime,
      [](kit::DateFormatter& formatter) { formatter.setDateFormat("yyyy-MM-dd HH:mm:ss"); }, nullptr);
  dateTextField_->setText("");
  dateTextField_->setTextAlignment(kit::TextAlignment::Center);
  dateTextField_->setTextColor(fieldGrey());
  dateTextField_->setFont(kit::Font::boldSystemFontOfSize(13));

  content->addSubview(stepCountTextField_);
  content->addSubview(caption({20, 35, 110, 35}, "步数", 17));
  content->addSubview(caloryCountTextField_);
  content->addSubview(caption({20, 115, 55, 35}, "热量", 16));
  content->addSubview(caption({75, 115, 55, 35}, "千卡", 13));
  content->addSubview(distanceCountTextField_);
  content->addSubview(caption({20, 195, 55, 35}, "行程", 16));
  content->addSubview(caption({75, 195, 55, 35}, "公里", 13));
  content->addSubview(dateTextField_);
  content->addSubview(caption({155, 195, 145, 35}, "时间", 17));
}

void KSExerciseCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  stepDistance_ = kStepDistance;
  configureSubViews();
  // Read once, before this screen dims anything. Later restores go back to this value, so reading
  // it again while locked would make the dimmed level the normal one.
  orignalBrightness_ = kit::Application::sharedApplication()->screenBrightness();
  startButton()->changeStateColorAs(kit::Color::redColor());
}

void KSExerciseCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  // Set once for the life of the screen; starting and stopping the counter leaves it in place. The
  // third and fourth values of a report are not used.
  stepCounter()->setHandlerBlock([weak](long steps, double seconds, long, double, const kit::OptError& error) {
    if (auto self = weak.lock()) self->stepCounterDidReport(steps, seconds, error);
  });
}

void KSExerciseCheckViewController::viewWillAppear(bool animated) {
  KSCheckItemsBaseViewController::viewWillAppear(animated);
  // Asks again on later appearances until a weight is known, since fetchLastestWeightData returns
  // at once when weight_ is filled.
  if (KSUserModel::isCurrentUserValid()) fetchLastestWeightData();
  segmentedControl()->setHidden(true);
  auto item = containerNavigationItem();
  // Fills the slot only when it is empty, so an item placed by someone else is kept and repeated
  // appearances do not build a second button.
  if (!item->rightBarButtonItem()) {
    auto weak = weakSelf();
    lockItem_ =
        kit::BarButtonItem::itemWithTitle(kLockItemTitle, kit::BarButtonItemStyle::Plain, [weak](kit::BarButtonItem&) {
          if (auto self = weak.lock()) self->lockScreenButtonAction();
        });
    item->setRightBarButtonItem(lockItem_);
  }
  auto center = kit::NotificationCenter::defaultCenter();
  // Appearing twice without a disappearance between would otherwise register both observers twice.
  center->removeObserver(this);
  auto weak = weakSelf();
  center->addObserver(this, kit::kApplicationWillResignActiveNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->applicationWillResignActive(n);
  });
  center->addObserver(this, kit::kApplicationDidBecomeActiveNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->applicationDidBecomeActive(n);
  });
}

void KSExerciseCheckViewController::viewDidAppear(bool animated) {
  KSCheckItemsBaseViewController::viewDidAppear(animated);
  // Title and tag are set together because the tag, not the title, decides what the next tap does.
  // The lambda runs now and again on the next turn.
  auto ready = [](KSExerciseCheckViewController& self) {
    const auto& inner = self.startButton()->innerButton();
    inner->setTitle("开始");
    inner->setTag(kStartTag);
  };
  ready(*this);
  // The base's manual layout titles the button on a later turn: "开始" comes after it.
  auto weak = weakSelf();
  kit::dispatchMain([weak, ready] {
    if (auto self = weak.lock()) ready(*self);
  });
  contentView()->setContentSize({KSMainScreen::width(), dateTextField_->frame().maxY()});
}

void KSExerciseCheckViewController::viewWillDisappear(bool animated) {
  KSCheckItemsBaseViewController::viewWillDisappear(animated);
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
  // Leaving the screen ends the session: the counter stops, and viewDidAppear puts the button back
  // to its start role on return.
  stepCounter()->stopDetectingSteps();
  containerNavigationItem()->setRightBarButtonItem(nullptr);
}

// --- Application, lock overlay ------------------------------------------------------

void KSExerciseCheckViewController::applicationWillResignActive(const kit::Notification&) {
  // Runs whether or not the overlay is up, so other apps get the normal brightness and idle timer.
  // applicationDidBecomeActive applies the locked settings again.
  auto application = kit::Application::sharedApplication();
  application->setIdleTimerDisabled(false);
  application->setScreenBrightness(orignalBrightness_);
}

void KSExerciseCheckViewController::applicationDidBecomeActive(const kit::Notification&) {
  // Reads the field and not the accessor, which would build the overlay just to find it hidden.
  if (!lockScreenView_ || lockScreenView_->isHidden()) return;
  auto application = kit::Application::sharedApplication();
  application->setIdleTimerDisabled(true);
  application->setScreenBrightness(kLockedBrightness);
}

void KSExerciseCheckViewController::lockScreenButtonAction() {
  const auto& overlay = lockScreenView();
  std::shared_ptr<kit::Window> window;
  if (auto delegate = KSAppDelegateInterface::sharedDelegate()) window = delegate->window();
  if (!window) window = view()->window();
  // Without a window nothing has been changed yet, so the screen is neither dimmed nor kept awake
  // behind an overlay that cannot be seen.
  if (!window) return;
  if (!overlay->superview()) overlay->setFrame(window->bounds());
  // Only its slide unlocks it: Escape and Return stop at it, and the screen
  // beneath stays.
  kit::showOverWindow(*window, overlay, {});
  // Puts the slide back to its start before the overlay is revealed, so a finished slide from the
  // last unlock is not shown.
  if (auto label = overlay->lockLabel()) label->resetViewData();
  overlay->setHidden(false);
  auto application = kit::Application::sharedApplication();
  application->setIdleTimerDisabled(true);
  application->setScreenBrightness(kLockedBrightness);
}

void KSExerciseCheckViewController::cancelLockScreenBlockAction() {
  kit::withdrawOverlay(*lockScreenView());
  std::weak_ptr<KSLockScreenView> weakOverlay = lockScreenView();
  auto weak = weakSelf();
  kit::View::animateWithDuration(
      kUnlockSeconds,
      [weakOverlay] {
        if (auto overlay = weakOverlay.lock()) overlay->setAlpha(0);
      },
      [weakOverlay, weak](bool) {
        if (auto overlay = weakOverlay.lock()) {
          overlay->setHidden(true);
          // Goes back to opaque after hiding: the other order would flash the overlay, and leaving
          // it at 0 would make the next lock screen invisible.
          overlay->setAlpha(1);
        }
        auto application = kit::Application::sharedApplication();
        application->setIdleTimerDisabled(false);
        // The level to go back to is stored in the controller, so this step needs it to be alive;
        // the idle timer does not.
        if (auto self = weak.lock()) application->setScreenBrightness(self->orignalBrightness_);
      });
}

// --- Weight -------------------------------------------------------------------------

std::optional<double> KSExerciseCheckViewController::weightInRange(const std::string& typed) {
  // Read as the value fields read a number: a comma or a full-width digit is
  // the member's number, anything else keeps "确定" off under the alert's
  // title, which names the range.
  const std::string text = NumericalInputTextField::asciiNumberText(typed);
  if (text.empty() || NumericalInputTextField::refusalOf(text)) return std::nullopt;
  // Narrowed to float before the check, and both limits are allowed. The result has float
  // precision: 62.3 comes back as about 62.299999.
  const float kilograms = static_cast<float>(leadingNumber(text));
  if (kilograms < kLowestWeight || kilograms > kHighestWeight) return std::nullopt;
  return kilograms;
}

bool KSExerciseCheckViewController::alertViewShouldEnableFirstOtherButton(kit::AlertView& alert) {
  auto field = alert.textFieldAtIndex(0);
  // A missing field counts as no weight and keeps the button off.
  return field && weightInRange(field->text()).has_value();
}

void KSExerciseCheckViewController::alertViewClickedButtonAtIndex(kit::AlertView& alert, long index) {
  // Index 1 is "确定"; cancelling leaves weight_ as it was.
  if (index != 1) return;
  if (auto field = alert.textFieldAtIndex(0)) {
    const std::string text = NumericalInputTextField::asciiNumberText(field->text());
    // Checked again here, so weight_ takes in no value outside the range even if the button's
    // state lags behind the text. It is kept as plain number text, and empty means unknown.
    if (weightInRange(text)) weight_ = NumericalInputTextField::plainNumberText(text);
  }
}

// The answer only fills weight_. Counting does not start by itself afterwards: the member taps the
// start button again.
void KSExerciseCheckViewController::requireForInputWeigh() {
  auto alert = std::make_shared<kit::AlertView>(kWeightAlertTitle, std::nullopt,
                                                std::dynamic_pointer_cast<kit::AlertViewDelegate>(shared_from_this()),
                                                "取消", std::vector<std::string>{"确定"});
  alert->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
  if (auto field = alert->textFieldAtIndex(0)) field->setKeyboardType(kit::KeyboardType::DecimalPad);
  weightAlert_ = alert;
  alert->show();
}

void KSExerciseCheckViewController::fetchLastestWeightData() {
  // A weight already known, typed or fetched, is not overwritten.
  if (!weight_.empty()) return;
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weak = weakSelf();
  lastestWeightFetcher()->refreshHistoryBodyCompositionDataWithFinishedBlock(
      [weak](const kit::OptError& error, const KSWeightStatureDataModel::Records& records) {
        auto self = weak.lock();
        if (!self) return;
        // Comes before the early returns below, so the spinner goes away on a stale reply and on
        // an error too.
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
        // Another member signed in meanwhile: the weight is not theirs, and nothing is asked.
        if (kit::isStaleReply(error)) return;
        // The server answers a member without body records with "noRecord":
        // no weight yet, which the alert asks for at the start, not at once.
        if (error && error->failureReason != "noRecord") {
          self->requireForInputWeigh();
          return;
        }
        // A weight the alert would refuse (or none) stays unknown, and the
        // alert asks at the start.
        if (!records.empty() && records.front()->weight && weightInRange(*records.front()->weight))
          self->weight_ = *records.front()->weight;
      });
}

// --- Counting -------------------------------------------------------------------------

void KSExerciseCheckViewController::stepCounterDidReport(long steps, double seconds, const kit::OptError& error) {
  if (error) {
    // One alert at a time: the counter repeats its error every second.
    if (counterAlertShown_) return;
    // Set before the alert is shown and cleared when it is dismissed, so an error that persists
    // brings up a new alert after that.
    counterAlertShown_ = true;
    auto weak = weakSelf();
    SimplifyAlertView::alertWithTitle(
        kCounterFailedTitle, error->localizedDescription,
        [weak](long) {
          if (auto self = weak.lock()) self->counterAlertShown_ = false;
        },
        "确定", std::vector<kit::Value>{});
    return;
  }
  auto weak = weakSelf();
  // The counter may report off the main thread, and the fields belong to the main one. The elapsed
  // time is stored in the same turn as the figures, so submit sends a matching set.
  kit::dispatchMain([weak, steps, seconds] {
    auto self = weak.lock();
    if (!self) return;
    self->totalElapsedTime_ = seconds;
    self->updateTextOnBoardWithStepCount(steps, seconds);
  });
}

std::string KSExerciseCheckViewController::attributeStringForTotalTimeWithTimeElapedCount(double seconds) {
  // Drops the fraction. For 3725.9 seconds s is 3725, giving 1 hour, (3725 - 3600) / 60 = 2
  // minutes and 3725 - 3720 = 5 seconds: "01:02:05". From 100 hours on the first part grows wider.
  const long s = static_cast<long>(seconds);
  const long hours = static_cast<long>(seconds / 3600);
  const long minutes = (s - (s / 3600) * 3600) / 60;
  const long rest = s - (s / 60) * 60;
  char text[64];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, minutes, rest);
  return text;
}

void KSExerciseCheckViewController::updateTextOnBoardWithStepCount(long steps, double elapsedTime) {
  const auto& inner = startButton()->innerButton();
  inner->setTitle(attributeStringForTotalTimeWithTimeElapedCount(elapsedTime));
  // stepDistance_ is in centimetres, hence the division by 100: at 50 per step, 2000 steps make
  // 1000 metres, shown as "1" kilometre.
  const double metres = static_cast<double>(steps) * stepDistance_ / 100;
  stepCountTextField_->setText(std::to_string(steps));
  distanceCountTextField_->setText(format("%.4g", metres / 1000));
  const float w = static_cast<float>(leadingNumber(weight_));
  // Continuing with 1000 metres and a weight of 60: 60 * 0.708 = 42.48, times 1000, divided by
  // 10000, is 4.248, shown as "4.25". The rounding matters because submit reads the text back.
  const double kcal = metres * (w * 0.708) / 10000;
  caloryCountTextField_->setText(format("%.3g", kcal));
  // The button takes on its submit role here, with the first report, and not when the counter is
  // started. Until then a further tap goes through the start path again.
  inner->setTag(kCountingTag);
}

// Does not touch weight_ or the date. With clearFields false the last figures stay readable after
// an upload while the button is ready for a new session.
void KSExerciseCheckViewController::resetStepCounterWithZero(bool clearFields) {
  const auto& inner = startButton()->innerButton();
  inner->setTitle("开始");
  inner->setTag(kStartTag);
  if (clearFields) {
    stepCountTextField_->setText("");
    caloryCountTextField_->setText("");
    distanceCountTextField_->setText("");
  }
  totalElapsedTime_ = 0;
  startButton()->changeStateColorAs(kit::Color::redColor());
}

void KSExerciseCheckViewController::showMessage(const std::string& text) {
  auto parent = parentViewController();
  // Uses the same rule as containerNavigationItem, so the message appears in the container's view
  // when there is one.
  auto host = parent && !std::dynamic_pointer_cast<kit::NavigationController>(parent) ? parent->view() : view();
  kit::TopBarMessage::showInView(host, 0, text);
}

bool KSExerciseCheckViewController::isValidToSubmitForTips(bool showTips) {
  std::string tip;
  // A missing date is reported before empty figures, and a single zero among steps, calories and
  // distance is enough to refuse. The check reads the displayed text, which is also what gets
  // sent.
  if (dateTextField_->text().empty()) tip = "请填写测量时间";
  else if (std::atol(stepCountTextField_->text().c_str()) == 0 || leadingNumber(caloryCountTextField_->text()) == 0 ||
           leadingNumber(distanceCountTextField_->text()) == 0)
    tip = "不能提交空数据";
  if (tip.empty()) return true;
  if (showTips) showMessage(tip);
  return false;
}

void KSExerciseCheckViewController::startButtonDidTouchUpInsideAction(kit::Control& sender) {
  // Any other tag does nothing. A start tap passes two gates in order, authorization and weight;
  // the counter and the date are touched after both.
  const long tag = sender.tag();
  if (tag == kStartTag) {
    startButton()->changeStateColorAs(kit::Color::greenColor());
    auto weak = weakSelf();
    KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
        [weak](bool authorized) {
          auto self = weak.lock();
          if (!self || !authorized) return;
          if (self->weight_.empty()) {
            self->requireForInputWeigh();
            return;
          }
          self->stepCounter()->startDetectingSteps();
          // The date sent with the upload is taken at the start of counting, not at the submit.
          self->dateTextField_->setText(KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss());
        },
        false);
  } else if (tag == kCountingTag) {
    submit();
  }
}

void KSExerciseCheckViewController::submit() {
  // Checked ahead of isValidToSubmitForTips to give a message of its own.
  if (dateTextField_->text().empty()) {
    showMessage("请设置计步的时间，然后再次提交");
    return;
  }
  if (!isValidToSubmitForTips(true)) return;
  // Comes after the checks, so a refused submit leaves the counter running and the member can go
  // on walking.
  stepCounter()->stopDetectingSteps();
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  const float kilocalories = static_cast<float>(leadingNumber(caloryCountTextField_->text()));
  auto weak = weakSelf();
  stepCounterDataModel()->postStepCounterDataStepCount(
      stepCountTextField_->text(), format("%.0f", kilocalories * 1000.0f), dateTextField_->text(),
      distanceCountTextField_->text(), "km", totalElapsedTime_,
      [weak](const kit::OptError& error, const kit::Value&) {
        auto self = weak.lock();
        if (!self) return;
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
        // After a failure the counter is stopped but the tag and figures are unchanged, so another
        // tap sends the same session again.
        if (error) {
          KSDataHelper::tipsAlertWithTitle("提交失败", error->localizedDescription, "确定");
          return;
        }
        // Runs on a later turn and locks the weak pointer anew, since the screen may have gone in
        // between. The reset sets the elapsed time to zero, which is fine by then because the
        // upload already has it.
        kit::dispatchMain([weak] {
          auto self = weak.lock();
          if (!self) return;
          self->showMessage("提交成功");
          self->resetStepCounterWithZero(false);
        });
      },
      false);
}
