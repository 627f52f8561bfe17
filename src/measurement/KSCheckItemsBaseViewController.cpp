#include "measurement/KSCheckItemsBaseViewController.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/url.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/animation.h"
#include "kit/views/gesture.h"
#include "kit/views/window.h"
#include "ui/KSMainScreen.h"
#include "ui/NumericalInputTextField.h"
#include "ui/base/NSString+Addition.h"

namespace {

constexpr double kSegmentedWidth = 152;
constexpr double kSegmentedCenterY = 210;
constexpr double kManualContentInset = 30;
constexpr double kModeSwitchSeconds = 0.3;
constexpr double kNavigationAndStatusBars = 64;
// How often a held search limit looks whether its panel is seen yet.
constexpr double kSeenCheckSeconds = 0.1;
constexpr const char* kReadingTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Content resting at its top stays at its top as the top inset changes: it
// stands where a scroll back to the top puts it, from its first layout on.
void setTopInset(kit::ScrollView& content, double top) {
  const bool atTop = content.contentOffset().y <= content.minimumContentOffset().y;
  content.setContentInset({top, 0, 0, 0});
  if (atTop) content.setContentOffset({content.contentOffset().x, content.minimumContentOffset().y});
}

kit::Color itemGreen() { return kit::Color::greenColor(); }
kit::Color itemRed() { return kit::Color::redColor(); }

const char* kFailedTipsWithoutManualInput =
    "设备未连接，<font size=20 color='#86a829'><a href='ReSearch'>重新搜索</a></font>";

// A peripheral the central is merely hearing in a search is no instrument
// to keep or to drop: only a connected one is.
bool isConnected(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  return peripheral && peripheral->isConnected();
}

std::string succeedTips(const std::string& name) {
  // Never passed off as a real instrument, whose readings are the member's.
  std::string text = KSBluetoothCheckAccessory::instrumentsSimulated() ? "模拟设备“" : "设备“";
  text += name;
  text += "”已连接";
  return text;
}

}  // namespace

KSCheckItemsBaseViewController::KSCheckItemsBaseViewController() = default;

KSCheckItemsBaseViewController::~KSCheckItemsBaseViewController() {
  // The panel goes first: its bar's end must find nothing to report to.
  if (progressView_) {
    progressView_->setConnectingCompetionHandler(nullptr);
    progressView_->setTipsLinkDelegate({});
  }
  progressView_.reset();
}

std::weak_ptr<KSCheckItemsBaseViewController> KSCheckItemsBaseViewController::weakSelf() {
  return std::static_pointer_cast<KSCheckItemsBaseViewController>(
      std::static_pointer_cast<kit::Object>(shared_from_this()));
}

// --- Parts ----------------------------------------------------------------

const std::shared_ptr<KSBLEConnectionProgressView>& KSCheckItemsBaseViewController::progressView() {
  if (!progressView_) {
    progressView_ = KSBLEConnectionProgressView::loadFromNib(shared_from_this());
    if (!progressView_) {
      // A missing nib leaves an empty panel rather than no screen.
      progressView_ = std::make_shared<KSBLEConnectionProgressView>();
      progressView_->setFrame({0, 0, KSMainScreen::width(), 40});
    }
    // A screen that always measures with its instrument has no manual entry.
    if (instrumentFamily() && !dataInputItemType())
      progressView_->setConnectionFailedTipsHTMLText(kFailedTipsWithoutManualInput);
    else
      progressView_->setConnectionFailedTipsHTMLText(std::string(kFailedTipsWithoutManualInput) +
                                                     "或<font size=20 color='#86a829'><a "
                                                     "href='ManualInput'>手动录入</a></font>");
    progressView_->setTipsLinkDelegate(std::dynamic_pointer_cast<kit::RichTextLabelDelegate>(shared_from_this()));
    auto weak = weakSelf();
    progressView_->setConnectingCompetionHandler([weak](bool timedOut) {
      if (auto self = weak.lock()) self->connectingDidComplete(timedOut);
    });
    progressView_->setConnectionFailedHandler([] {});
  }
  return progressView_;
}

const std::shared_ptr<kit::SegmentedControl>& KSCheckItemsBaseViewController::segmentedControl() {
  if (!segmentedControl_) {
    auto control = std::make_shared<kit::SegmentedControl>(std::vector<std::string>{"测量结果", "健康建议"});
    segmentedControl_ = control;
    auto weak = weakSelf();
    control->addTarget(
        std::weak_ptr<kit::Object>(weak.lock()),
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->segmentedControlValueChanged(sender);
        },
        kit::ControlEventValueChanged);
    control->setSelectedSegmentIndex(0);
    control->sizeToFit();
    kit::Rect f = control->frame();
    control->setFrame({f.x(), f.y(), kSegmentedWidth, f.height()});
    control->sendActionsForControlEvents(kit::ControlEventValueChanged);
    control->setTintColor(kit::Color::rgba(96 / 255.0, 214 / 255.0, 84 / 255.0));
  }
  return segmentedControl_;
}

const kit::Value& KSCheckItemsBaseViewController::manualConfigurations() {
  std::call_once(manualConfigurationsOnce_,
                 [this] { manualConfigurations_ = KSDataHelper::sharedInstance()->manualDataInputConfigurations(); });
  return manualConfigurations_;
}

const std::shared_ptr<kit::WebView>& KSCheckItemsBaseViewController::adviceTextWebView() {
  if (!adviceTextWebView_) {
    auto web = std::make_shared<kit::WebView>(kit::Rect());
    web->setDelegate(std::dynamic_pointer_cast<kit::WebViewDelegate>(shared_from_this()));
    web->setBackgroundColor(kit::Color::clearColor());
    web->setOpaque(false);
    web->scrollView()->setScrollEnabled(false);
    web->scrollView()->setPagingEnabled(true);
    adviceTextWebView_ = web;
  }
  return adviceTextWebView_;
}

const std::shared_ptr<kit::ScrollView>& KSCheckItemsBaseViewController::contentView() {
  if (!contentView_) {
    // Under the panel down to the screen's bottom edge, as by hand without
    // it: lower, the content's last points could never be scrolled into sight.
    const double top = progressView()->frame().maxY();
    const double bottom = kit::Screen::mainScreen()->bounds().height() - kNavigationAndStatusBars;
    auto content =
        std::make_shared<kit::ScrollView>(kit::Rect(0, top, KSMainScreen::width(), std::max(0.0, bottom - top)));
    content->setBackgroundColor(kit::Color::whiteColor());
    content->setKeyboardDismissMode(kit::ScrollViewKeyboardDismissMode::OnDrag);
    content->setDelaysContentTouches(false);
    auto weak = weakSelf();
    auto tap = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& recognizer) {
      if (auto self = weak.lock()) self->scrollViewTapGestureDidTriger(recognizer);
    });
    content->addGestureRecognizer(tap);
    contentView_ = content;
  }
  return contentView_;
}

const std::shared_ptr<KSCheckButton>& KSCheckItemsBaseViewController::startButton() {
  if (!startButton_) {
    startButton_ = KSCheckButton::initWithFrame({160, 10, kStartButtonSize, kStartButtonSize});
    auto weak = weakSelf();
    startButton_->innerButton()->addTarget(
        std::weak_ptr<kit::Object>(weak.lock()),
        [weak](kit::Control& sender) {
          auto self = weak.lock();
          if (!self || self->isSubmitStillUnseen()) return;
          // A number still being typed is checked and stored in plain form.
          if (auto field = std::dynamic_pointer_cast<NumericalInputTextField>(kit::Responder::currentFirstResponder()))
            field->showPlainNumber();
          self->startButtonDidTouchUpInsideAction(sender);
        },
        kit::ControlEventTouchUpInside);
  }
  return startButton_;
}

KSCheckItemsBaseViewController::DidBlueToothConnectionStateChanged
KSCheckItemsBaseViewController::didBlueToothConnectionStateChanged() const {
  std::lock_guard lock(blockMutex_);
  return didBlueToothConnectionStateChanged_;
}

void KSCheckItemsBaseViewController::setDidBlueToothConnectionStateChanged(DidBlueToothConnectionStateChanged block) {
  std::lock_guard lock(blockMutex_);
  didBlueToothConnectionStateChanged_ = std::move(block);
}

// --- Lifecycle ------------------------------------------------------------

void KSCheckItemsBaseViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  auto root = view();
  root->setBackgroundColor(kit::Color::whiteColor());
  root->addSubview(progressView());
  const auto& content = contentView();
  root->addSubview(content);

  content->addSubview(startButton());
  content->addSubview(adviceTextWebView());
  auto chart = valueIndicatorView();
  if (chart) content->addSubview(chart);
  const auto& tabs = segmentedControl();
  content->addSubview(tabs);

  tabs->setCenter({content->frame().width() / 2, kSegmentedCenterY});
  if (chart) {
    kit::Rect f = chart->frame();
    chart->setFrame({f.x(), tabs->center().y + 10, f.width(), f.height()});
    kit::Rect c = chart->frame();
    adviceTextWebView()->setFrame({c.x(), c.y() + 8, c.width(), c.height() - 16});
  }
}

void KSCheckItemsBaseViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  auto device = coreCheckDevice();
  if (!device) return;
  auto weak = weakSelf();
  device->setConnectionCompletedBlock([weak](bool connected, const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    self->accessoryConnectionDidChange(connected, error);
    // The screen is let go on the main thread, never on the central's queue.
    kit::dispatchMain([keep = std::move(self)] {});
  });
  device->setCentralManagerStateDidChangedBlock([weak](kit::BLEManagerState state) {
    auto self = weak.lock();
    if (!self) return;
    self->accessoryCentralStateDidChange(state);
    kit::dispatchMain([keep = std::move(self)] {});
  });
}

void KSCheckItemsBaseViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  shown_ = true;
  didPresentedLoginViewController_ = false;
  // Back from the sign-in "提交" asked for, the member signed in there: the
  // reading pressed is stored or on its way, and the instrument let go under
  // it may send its held value again before its connection is reported.
  // Signed out (取消), the screen comes back as from anywhere else.
  keepsShownReading_ = letGoUnderSignInForSubmit_ && KSUserModel::isCurrentUserValid();
  letGoUnderSignInForSubmit_ = false;
  instrumentToComeBack_ = keepsShownReading_ ? namedInstrument_ : std::string();
  heldValueOf_ = instrumentToComeBack_;
  auto device = coreCheckDevice();
  if (device) {
    // An instrument still connected was another screen's, let go as that
    // screen left: its disconnection may be reported to this accessory.
    if (isInstrumentMode() && isConnected(currentPeripheral())) awaitingDropReport_ = true;
    device->bluetoothManager()->setDelegate(device);
  }

  if (isCurrentManualInputMode_) {
    if (startButton()->buttonState() != kButtonSubmit) changeCheckButtonStateTo(kButtonSubmit);
  } else if (isCurrentViewControllerBlueToothMode()) {
    isCurrentManualInputMode_ = false;
    changeDataSourceAsBlueTooth(true, false);
    if (isConnected(currentPeripheral())) {
      if (isCurrentViewControllerConnectedCorrectBlueToothDevice()) {
        awaitingDropReport_ = false;
        // Its own instrument, kept while the screen was covered: shown as
        // connected rather than searched for again.
        if (progressView()->currentState() != KSBLEConnectionProgressView::kStateConnected) {
          progressView()->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateConnected);
          startButton()->changeStateColorAs(itemGreen());
        }
      } else {
        dropWrongInstrumentAndSearchAgain();
      }
    } else {
      startConnectToBlueTooth();
    }
    updateSucceedTipsFromDevice();
  } else {
    changeDataSourceAsBlueTooth(false, false);
  }
  // Hand entry takes nothing from an instrument: a search another screen
  // left running, or an instrument it kept, is let go.
  if (device && !isInstrumentMode()) letInstrumentGo();
}

void KSCheckItemsBaseViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  auto device = coreCheckDevice();
  if (device) device->bluetoothManager()->setDelegate(device);

  const auto& content = contentView();
  double bottom = adviceTextWebView()->frame().maxY();
  if (auto chart = valueIndicatorView()) bottom = std::max(bottom, chart->frame().maxY());
  content->setContentSize({KSMainScreen::width(), bottom});

  // Judged once the accessory has taken the connection: one that the search
  // begun as the screen appeared has just made may still be being taken on
  // the central's queue, and its own report judges it then.
  if (connectedInstrument() && !isCurrentViewControllerConnectedCorrectBlueToothDevice() && !isCurrentManualInputMode_)
    dropWrongInstrumentAndSearchAgain();
  else if (searchLimitHeld_ && isPanelSeen()) countSearchLimit();

  if (isCurrentManualInputMode_ && dataInputItemType() && startButton()->buttonState() != kButtonSubmit)
    changeCheckButtonStateTo(kButtonSubmit);
}

void KSCheckItemsBaseViewController::viewWillDisappear(bool animated) {
  KSEdgePanAbleViewController::viewWillDisappear(animated);
  shown_ = false;
  // Covered by the sign-in "提交" asked for: the connection made again as
  // the screen comes back goes on from the one let go here.
  letGoUnderSignInForSubmit_ = didPresentedLoginViewController_ && signInForSubmit_;
  keepsShownReading_ = false;
  heldValueOf_.clear();
  if (!didPresentedLoginViewController_ && isCurrentManualInputMode_) {
    if (startButton()->buttonState() != kButtonSubmit) changeCheckButtonStateTo(kButtonSubmit);
    return;
  }
  // Once: the instrument's notifications and connection are each let go
  // once. A screen that sent the member to sign in lets it go too, and
  // takes no other instrument of its family meanwhile.
  ++instrumentsLetGo_;
  if (auto device = coreCheckDevice()) device->endSearch();
  disConnectBlueTooth();
}

// --- Modes ----------------------------------------------------------------

std::shared_ptr<kit::BLEPeripheral> KSCheckItemsBaseViewController::currentPeripheral() {
  // The one central's, whichever accessory (if any) this screen has.
  auto device = coreCheckDevice();
  auto central = device ? device->bluetoothManager() : KSBLECentralManager::sharedInstance();
  return central->discoveredPeripheral();
}

const KSInstrumentFamily* KSCheckItemsBaseViewController::instrumentFamily() {
  auto device = coreCheckDevice();
  return device ? device->instrumentFamily() : nullptr;
}

std::optional<std::vector<std::string>> KSCheckItemsBaseViewController::scanServices() {
  const auto* family = instrumentFamily();
  return family ? family->scanServices : std::nullopt;
}

std::optional<KSBluetoothCheckAccessory::ConnectedInstrument> KSCheckItemsBaseViewController::connectedInstrument() {
  auto device = coreCheckDevice();
  return device ? device->connectedInstrument() : std::nullopt;
}

bool KSCheckItemsBaseViewController::isCurrentViewControllerConnectedCorrectBlueToothDevice() {
  // The accessory's own instrument, not the central's current peripheral: a
  // later discovery report replaces that one while this stays connected.
  auto instrument = connectedInstrument();
  progressView()->setConnectionSucceedTipsHTMLText(succeedTips(instrument ? instrument->peripheral->name() : ""));
  if (acceptsAnyInstrument()) return true;
  // By the name it advertised, as the accessories accept it: a card that
  // calls itself "BLEBRDG" may advertise "SJM.EPG".
  const auto* family = instrumentFamily();
  const bool kept = family && instrument && family->keptByScreen(instrument->advertisedName);
  if (kept && kit::RunLoop::main().isCurrentThread()) namedInstrument_ = instrument->peripheral->identifier();
  return kept;
}

void KSCheckItemsBaseViewController::deliverFromInstrument(const std::weak_ptr<KSCheckItemsBaseViewController>& screen,
                                                           const std::shared_ptr<kit::BLEPeripheral>& from,
                                                           InstrumentDelivery show) {
  const kit::Date received = kit::Date::now();
  auto self = screen.lock();
  if (!self) return;
  const unsigned letGo = self->instrumentsLetGo_;
  // The screen goes with the work to the main thread, and is let go there.
  kit::dispatchMain([self = std::move(self), from, received, letGo, show = std::move(show)] {
    if (self->instrumentsLetGo_ != letGo || !self->isNamedInstrument(from)) return;
    show(*self, received);
  });
}

bool KSCheckItemsBaseViewController::isNamedInstrument(const std::shared_ptr<kit::BLEPeripheral>& from) {
  KS_ASSERT_MAIN_QUEUE();
  if (!from) return false;
  if (auto instrument = connectedInstrument()) return instrument->peripheral == from;
  // Gone since it sent the reading: still the one the screen named.
  return from->identifier() == namedInstrument_;
}

void KSCheckItemsBaseViewController::updateSucceedTipsFromDevice() {
  auto instrument = connectedInstrument();
  if (!instrument || instrument->peripheral->name().empty()) return;
  progressView()->setConnectionSucceedTipsHTMLText(succeedTips(instrument->peripheral->name()));
}

bool KSCheckItemsBaseViewController::isBLEDataInputModelForType(long type) {
  const std::string key = "Type_" + std::to_string(type);
  const kit::Value& settings = manualConfigurations();
  if (!settings.is_array()) return true;
  for (const kit::Value& entry : settings) {
    if (!entry.is_object()) continue;
    const kit::Value* value = kit::find(entry, key);
    if (!value) continue;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    return false;
  }
  return true;
}

bool KSCheckItemsBaseViewController::isCurrentViewControllerBlueToothMode() {
  if (auto type = dataInputItemType()) return isBLEDataInputModelForType(*type);
  return instrumentFamily() != nullptr;
}

void KSCheckItemsBaseViewController::changeDataSourceAsBlueTooth(bool asBlueTooth, bool animation) {
  const auto& panel = progressView();
  const auto& content = contentView();
  const auto& button = startButton();
  if (asBlueTooth) {
    panel->setHidden(false);
    setTopInset(*content, 0);
    changeCheckButtonStateTo(kButtonStart);
  } else {
    changeCheckButtonStateTo(kButtonSubmit);
    button->innerButton()->setTitle("提交");
    setTopInset(*content, kManualContentInset);
    panel->setAlpha(1);
    std::weak_ptr<KSBLEConnectionProgressView> weakPanel = panel;
    std::weak_ptr<kit::ScrollView> weakContent = content;
    const kit::Rect screen = kit::Screen::mainScreen()->bounds();
    kit::View::animateWithDuration(
        animation ? kModeSwitchSeconds : 0,
        [weakPanel, weakContent, screen] {
          if (auto c = weakContent.lock())
            c->setFrame({0, 0, screen.width(), screen.height() - kNavigationAndStatusBars});
          if (auto p = weakPanel.lock()) p->setAlpha(0);
        },
        [weakPanel](bool) {
          if (auto p = weakPanel.lock()) {
            p->setHidden(true);
            p->setAlpha(1);
          }
        });
    button->changeStateColorAs(itemGreen());
    button->strokeAnimationWithDuration(0.1, 1.0);
  }
  if (didChangedInputModeStyle_) {
    auto weak = weakSelf();
    kit::dispatchMain([weak, asBlueTooth] {
      auto self = weak.lock();
      if (self && self->didChangedInputModeStyle_) self->didChangedInputModeStyle_(asBlueTooth);
    });
  }
}

// --- Actions --------------------------------------------------------------

void KSCheckItemsBaseViewController::segmentedControlValueChanged(kit::Control& sender) {
  auto* tabs = dynamic_cast<kit::SegmentedControl*>(&sender);
  const bool result = !tabs || tabs->selectedSegmentIndex() == 0;
  if (auto chart = valueIndicatorView()) chart->setHidden(!result);
  adviceTextWebView()->setHidden(result);
}

void KSCheckItemsBaseViewController::scrollViewTapGestureDidTriger(kit::GestureRecognizer&) {
  contentView()->endEditing(true);
}

void KSCheckItemsBaseViewController::startConnectToBlueTooth() {
  if (!isCurrentViewControllerBlueToothMode()) return;
  if (progressView()->currentState() == KSBLEConnectionProgressView::kStateConnecting || isCurrentManualInputMode_)
    return;
  beginSearch();
}

void KSCheckItemsBaseViewController::beginSearch() {
  const auto& panel = progressView();
  const unsigned attempt = ++connectionAttempts_;
  panel->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateConnecting);
  searchLimitHeld_ = !isPanelSeen();
  if (searchLimitHeld_) {
    // The bar waits; the search itself runs and may connect meanwhile.
    panel->removeAllProgressAnimation();
    watchForSeenPanel(attempt);
  } else {
    countSearchLimit();
  }
  startConnectToBlueToothDeviceWithDiscoveringResult(discoveringResultHandler());
}

bool KSCheckItemsBaseViewController::isPanelSeen() {
  // Not while it slides in: a container may lay its menu over it as it ends.
  if (!shown_ || !isVisible()) return false;
  const auto& root = view();
  auto window = root->window();
  const auto& panel = progressView();
  if (!window || panel->isHidden()) return false;
  // Seen where a touch on its middle would reach this screen and not a
  // menu or a guide laid over it.
  const kit::Rect bounds = panel->bounds();
  auto hit = window->hitTest(panel->convertPointToWindow({bounds.width() / 2, bounds.height() / 2}));
  return hit && (hit == root || hit->isDescendantOfView(root.get()));
}

void KSCheckItemsBaseViewController::countSearchLimit() {
  KS_ASSERT_MAIN_QUEUE();
  if (searchLimitHeld_) {
    searchLimitHeld_ = false;
    // Still searching: the bar runs its full time from now.
    progressView()->restartConnectingProgress();
  }
  auto weak = weakSelf();
  const unsigned attempt = connectionAttempts_;
  kit::dispatchMainAfter(KSBLEConnectionProgressView::kConnectingSeconds, [weak, attempt] {
    if (auto self = weak.lock()) self->searchLimitPassed(attempt);
  });
}

void KSCheckItemsBaseViewController::watchForSeenPanel(unsigned attempt) {
  KS_ASSERT_MAIN_QUEUE();
  auto weak = weakSelf();
  kit::dispatchMainAfter(kSeenCheckSeconds, [weak, attempt] {
    auto self = weak.lock();
    if (!self || !self->searchLimitHeld_ || self->connectionAttempts_ != attempt) return;
    // The search failed or the screen left: nothing is left to count.
    if (!self->shown_ || self->progressView()->currentState() == KSBLEConnectionProgressView::kStateFailed) {
      self->searchLimitHeld_ = false;
      return;
    }
    if (self->isPanelSeen()) self->countSearchLimit();
    else self->watchForSeenPanel(attempt);
  });
}

void KSCheckItemsBaseViewController::searchLimitPassed(unsigned attempt) {
  KS_ASSERT_MAIN_QUEUE();
  if (!shown_ || connectionAttempts_ != attempt || !isInstrumentMode()) return;
  if (progressView()->currentState() != KSBLEConnectionProgressView::kStateConnected) return;
  if (heardSinceConnection_ || !connectedInstrument()) return;
  instrumentSentNothingReadable();
}

std::string KSCheckItemsBaseViewController::takeInstrumentReading(kit::Date received,
                                                                  const std::shared_ptr<kit::BLEPeripheral>& from) {
  KS_ASSERT_MAIN_QUEUE();
  instrumentReading_ = InstrumentReading{from ? from->identifier() : std::string(), received};
  heardSinceConnection_ = true;
  keepsShownReading_ = false;
  heldValueOf_.clear();
  // Its advice comes once it is stored; an earlier record's is not its own.
  // The next of a streamed series is no new measurement.
  if (!instrumentStreamsReadings()) dropAdvice();
  // Named as the instrument the reading came from.
  updateSucceedTipsFromDevice();
  return kit::wireDateText(received, kReadingTimeFormat);
}

bool KSCheckItemsBaseViewController::isHeldReading(bool sameAsShown, const std::shared_ptr<kit::BLEPeripheral>& from) {
  KS_ASSERT_MAIN_QUEUE();
  // Heard once: a later reading is the instrument's new measurement.
  const bool held =
      sameAsShown && keepsShownReading_ && from && !heldValueOf_.empty() && from->identifier() == heldValueOf_;
  heldValueOf_.clear();
  if (held) instrumentWasHeard();
  return held;
}

bool KSCheckItemsBaseViewController::hasInstrumentReading() {
  KS_ASSERT_MAIN_QUEUE();
  if (!instrumentReading_) return false;
  auto instrument = connectedInstrument();
  return !instrument || instrument->peripheral->identifier() == instrumentReading_->instrument;
}

void KSCheckItemsBaseViewController::dropReadingOfAnotherInstrument() {
  if (!instrumentReading_ || hasInstrumentReading()) return;
  instrumentReading_.reset();
  if (startButton()->buttonState() == kButtonSubmit) changeCheckButtonStateTo(kButtonStart);
  instrumentReadingWasDropped();
}

void KSCheckItemsBaseViewController::resumeSearching() {
  if (!isInstrumentMode() || progressView()->currentState() != KSBLEConnectionProgressView::kStateConnecting) return;
  // The search may have found its instrument before the scan was stopped:
  // starting again would let that connection go.
  if (isCurrentViewControllerConnectedCorrectBlueToothDevice()) return;
  startConnectToBlueToothDeviceWithDiscoveringResult(discoveringResultHandler());
}

KSCheckItemsBaseViewController::DiscoveringResultBlock KSCheckItemsBaseViewController::discoveringResultHandler() {
  auto weak = weakSelf();
  const unsigned attempt = connectionAttempts_;
  return [weak, attempt](const kit::OptError& error) {
    if (!error) return;
    if (auto self = weak.lock()) self->refusedAttempt_ = attempt;
    kit::dispatchMain([weak, attempt] {
      auto self = weak.lock();
      // A search begun since (the radio came on meanwhile) is not this one to end.
      if (self && self->connectionAttempts_ == attempt) self->disConnectBlueTooth();
    });
    // Code -1: the radio has not reported yet; a new attempt follows its
    // power-on report, so nothing is said.
    if (error->code == -1) return;
    auto message = error->localizedDescription;
    if (kit::RunLoop::main().isCurrentThread()) {
      KSDataHelper::tipsAlertWithTitle("蓝牙未连接", message, "确定");
    } else {
      kit::dispatchMain([message] { KSDataHelper::tipsAlertWithTitle("蓝牙未连接", message, "确定"); });
    }
  };
}

void KSCheckItemsBaseViewController::pasteAdviceTextOntoWebView(const std::string& html) {
  KS_ASSERT_MAIN_QUEUE();
  adviceShown_ = !html.empty();
  if (!adviceShown_ && segmentedControl_ && segmentedControl_->selectedSegmentIndex() == 1) {
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->sendActionsForControlEvents(kit::ControlEventValueChanged);
  }
  std::string folder = kit::Bundle::mainBundle()->resourcePath().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  adviceTextWebView()->loadHTMLString(html, kit::URL::withString("file://" + folder));
}

void KSCheckItemsBaseViewController::dropAdvice() {
  // Readings may come several a second: the empty page is loaded once.
  if (adviceShown_) pasteAdviceTextOntoWebView("");
}

void KSCheckItemsBaseViewController::enteredReadingMayHaveChanged() {
  if (!isStoredReading(enteredReading())) dropAdvice();
}

void KSCheckItemsBaseViewController::showSubmitMessage(const std::string& text) {
  kit::TopBarMessage::showInView(view(), 0, text);
}

void KSCheckItemsBaseViewController::postLasetestHealthCheckDataUpdateNotificationWithHealthType(long type) {
  kit::dispatchMain([type] {
    kit::NotificationCenter::defaultCenter()->postNotificationName(kLasetestHealthCheckDataUpdateNotification, nullptr,
                                                                   kit::Value::object({{"type", type}}));
  });
}

void KSCheckItemsBaseViewController::disConnectBlueTooth() {
  if (!isCurrentViewControllerBlueToothMode()) return;
  if (isCurrentManualInputMode_) {
    changeCheckButtonStateTo(kButtonSubmit);
    return;
  }
  changeCheckButtonStateTo(kButtonStart);
  letInstrumentGo();
  auto weak = weakSelf();
  // A search started before the failed face lands (a screen that lets go in
  // its view loading and is then shown in the same turn) keeps its face.
  const unsigned attempt = connectionAttempts_;
  kit::dispatchMain([weak, attempt] {
    auto self = weak.lock();
    if (!self || self->connectionAttempts_ != attempt) return;
    const auto& panel = self->progressView();
    panel->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateFailed);
    self->startButton()->changeStateColorAs(itemRed());
    panel->removeAllProgressAnimation();
  });
}

void KSCheckItemsBaseViewController::letInstrumentGo() {
  auto device = coreCheckDevice();
  if (!device) return;
  auto manager = device->bluetoothManager();
  // A screen that appeared before this one went has taken the central: its
  // search and connection are not this screen's to end.
  auto current = manager->delegate();
  if (!current || current.get() == static_cast<KSBLECentralManagerDelegate*>(device.get()))
    manager->cleanUpConnection();
}

void KSCheckItemsBaseViewController::changeCheckButtonStateTo(long state,
                                                              CompletionHandler completionHandlerOnMainThread) {
  auto weak = weakSelf();
  kit::dispatchMain([weak, state, handler = std::move(completionHandlerOnMainThread)] {
    auto self = weak.lock();
    if (!self) return;
    self->applyButtonState(state);
    if (handler) kit::dispatchMain(handler);
  });
}

void KSCheckItemsBaseViewController::applyButtonState(long state) {
  KS_ASSERT_MAIN_QUEUE();
  const auto& button = startButton();
  switch (state) {
    case kButtonSubmit:
      // Turned by an instrument, under a finger that may be tapping
      // already; by the member's own choice it is seen.
      if (button->buttonState() != kButtonSubmit && isInstrumentMode()) submitShownAt_ = kit::Date::now();
      button->setButtonState(kButtonSubmit);
      button->speedUpRemainingAnimation();
      button->innerButton()->setTitle("提交");
      break;
    case kButtonCollecting:
      if (button->buttonState() == kButtonCollecting) break;
      button->setButtonState(kButtonCollecting);
      button->innerButton()->setTitle("采集数据");
      button->startAnimationWithSupposedDuration(kCollectingSeconds);
      break;
    case kButtonStart:
      button->setButtonState(kButtonStart);
      button->innerButton()->setTitle("开始");
      break;
    default: break;
  }
}

bool KSCheckItemsBaseViewController::isSubmitStillUnseen() {
  if (!isInstrumentMode() || startButton()->buttonState() != kButtonSubmit || !submitShownAt_) return false;
  // A clock set back since never holds the button.
  const double since = kit::Date::now().timeIntervalSince(*submitShownAt_);
  return since >= 0 && since < kDoubleClickSeconds;
}

void KSCheckItemsBaseViewController::webViewDidFinishLoad(kit::WebView& webView) {
  webView.scrollView()->setScrollEnabled(true);
  webView.stringByEvaluatingJavaScriptFromString(kAdviceBackgroundScript);
}

void KSCheckItemsBaseViewController::richTextLabelDidSelectLinkWithURL(kit::RichTextLabel&, const std::string& url) {
  if (url == kResearchLink) {
    startConnectToBlueTooth();
  } else if (url == kManualInputLink) {
    isCurrentManualInputMode_ = true;
    changeDataSourceAsBlueTooth(false, true);
    progressView()->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateFailed);
    const auto& button = startButton();
    button->changeStateColorAs(itemGreen());
    changeCheckButtonStateTo(kButtonSubmit);
    button->strokeAnimationWithDuration(0.01, 1.0);
  }
}

// --- Connection events ----------------------------------------------------

void KSCheckItemsBaseViewController::accessoryConnectionDidChange(bool connected, const kit::OptError& error) {
  if (auto device = coreCheckDevice()) device->assertOnCentralQueue();
  // Once the screen has left (letting go as it did), the central may
  // already serve the next one, whose search a clean-up here would stop;
  // and the screen's own block has nothing left to show.
  if (!shown_) return;
  auto weak = weakSelf();
  if (connected) {
    awaitingDropReport_ = false;
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) self->connectedOnMain();
    });
  } else if (awaitingDropReport_.exchange(false)) {
    // The dropped instrument's report: the central stopped scanning on it,
    // so the search that replaced it asks again.
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) self->resumeSearching();
    });
  } else {
    // Judged on the main queue, where the panel is; the screen's own block
    // follows, so what it shows comes after the failure's changes.
    kit::dispatchMain([weak, error] {
      auto self = weak.lock();
      if (!self) return;
      self->droppedOnMain();
      if (self->isInstrumentMode())
        if (auto block = self->didBlueToothConnectionStateChanged()) block(false, error);
    });
    return;
  }
  if (isInstrumentMode())
    if (auto block = didBlueToothConnectionStateChanged()) block(connected, error);
}

void KSCheckItemsBaseViewController::connectedOnMain() {
  KS_ASSERT_MAIN_QUEUE();
  if (!isInstrumentMode()) {
    // In hand entry an instrument that connects (a search begun before the
    // member chose it) is let go, and the hidden panel stays as it is.
    letInstrumentGo();
    return;
  }
  const auto& panel = progressView();
  if (isCurrentViewControllerConnectedCorrectBlueToothDevice()) {
    heardSinceConnection_ = false;
    connectedAt_ = kit::currentMediaTime();
    // Only the first connection after the sign-in "提交" asked for, of the
    // instrument let go under it, goes on from the one before.
    auto instrument = connectedInstrument();
    keepsShownReading_ = keepsShownReading_ && !instrumentToComeBack_.empty() && instrument &&
                         instrument->peripheral->identifier() == instrumentToComeBack_;
    instrumentToComeBack_.clear();
    if (!keepsShownReading_) heldValueOf_.clear();
    // What a new connection measures has no advice yet.
    if (!keepsShownReading_) dropAdvice();
    // The screen's block for this connection runs after this on the main queue.
    dropReadingOfAnotherInstrument();
    switch (panel->currentState()) {
      case KSBLEConnectionProgressView::kStateConnecting:
        if (searchLimitHeld_) {
          // No bar runs to finish: connected at once. The limit still
          // counts once the panel is seen, for an instrument that says
          // nothing.
          connectingDidComplete(false);
        } else {
          // The bar finishes at speed; its end reports the connection.
          panel->speedUpRemainingProgressAnimation();
        }
        break;
      case KSBLEConnectionProgressView::kStateFailed:
        updateSucceedTipsFromDevice();
        panel->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateConnected);
        break;
      default: break;
    }
    startButton()->changeStateColorAs(itemGreen());
  } else {
    dropWrongInstrumentAndSearchAgain();
    startButton()->changeStateColorAs(itemRed());
  }
}

void KSCheckItemsBaseViewController::droppedOnMain() {
  KS_ASSERT_MAIN_QUEUE();
  if (isCurrentManualInputMode_) return;
  // Dropped right after connecting (before a Connect may have taken to be
  // answered, with the link not yet used: nothing heard, no measurement
  // started), whether or not the hurried bar has ended and the connected
  // face is shown: a Connect that came to nothing. The search goes on for
  // the bar's remaining time at its own pace, and another instrument found
  // meanwhile is taken. Only the bar's end fails the screen. Connected
  // before the panel was seen, the bar had not run: it waits still, or runs
  // its own time from when the panel was seen.
  const bool rightAfterConnecting =
      !heardSinceConnection_ && startButton()->buttonState() == kButtonStart &&
      kit::currentMediaTime() - connectedAt_ < KSBluetoothCheckAccessory::kConnectAnswerSeconds;
  const auto& panel = progressView();
  if (isInstrumentMode() && rightAfterConnecting &&
      (searchLimitHeld_ ? panel->resumeConnectingWithBarHeld() : panel->resumeConnectingProgress())) {
    resumeSearching();
    return;
  }
  disConnectBlueTooth();
  startButton()->changeStateColorAs(itemRed());
}

void KSCheckItemsBaseViewController::accessoryCentralStateDidChange(kit::BLEManagerState state) {
  if (auto device = coreCheckDevice()) device->assertOnCentralQueue();
  if (state == kit::BLEManagerState::poweredOff) {
    disConnectBlueTooth();
    auto weak = weakSelf();
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) self->startButton()->changeStateColorAs(itemRed());
    });
  } else if (state == kit::BLEManagerState::poweredOn) {
    auto weak = weakSelf();
    kit::dispatchMain([weak] {
      auto self = weak.lock();
      // Only the screen on show searches: one that has not appeared (a
      // container's other screens, loaded with it, may hear the radio's first
      // report) would take the scan from it.
      if (!self || !self->shown_ || !self->isCurrentViewControllerBlueToothMode()) return;
      const long face = self->progressView()->currentState();
      if (face == KSBLEConnectionProgressView::kStateFailed) {
        self->startConnectToBlueTooth();
      } else if (face == KSBLEConnectionProgressView::kStateConnecting && !self->isCurrentManualInputMode_ &&
                 self->refusedAttempt_ == self->connectionAttempts_) {
        // The radio came on before the failed face of the search it refused
        // was shown (the central made in a busy turn of the main thread):
        // that face would be the screen's last. The search begins again now.
        self->beginSearch();
      }
    });
  }
}

void KSCheckItemsBaseViewController::connectingDidComplete(bool timedOut) {
  KS_ASSERT_MAIN_QUEUE();
  if (timedOut) {
    // A bar started as the panel was seen may run out behind the connected
    // face of an instrument that connected before: nothing failed.
    if (isCurrentManualInputMode_ || progressView()->currentState() != KSBLEConnectionProgressView::kStateConnecting)
      return;
    // Given up: a Connect still pending is called off.
    if (auto device = coreCheckDevice()) device->endSearch();
    disConnectBlueTooth();
    startButton()->changeStateColorAs(itemRed());
    return;
  }
  auto weak = weakSelf();
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    // A link dropped meanwhile let the search go on.
    if (!self || self->progressView()->isConnectingBarRunning()) return;
    self->updateSucceedTipsFromDevice();
    self->progressView()->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateConnected);
    self->startButton()->changeStateColorAs(itemGreen());
  });
}

void KSCheckItemsBaseViewController::dropWrongInstrumentAndSearchAgain() {
  const auto& panel = progressView();
  panel->setHidden(true);
  // The dropped instrument's disconnection, if it is reported, comes after
  // the new search has begun: it must not fail the screen.
  if (isInstrumentMode() && isConnected(currentPeripheral())) awaitingDropReport_ = true;
  disConnectBlueTooth();
  panel->setHidden(false);
  // The drop shows the failed face on a later turn; the new search starts
  // after it, or it would find the panel still connecting and not start.
  auto weak = weakSelf();
  kit::dispatchMain([weak] {
    if (auto self = weak.lock()) self->startConnectToBlueTooth();
  });
}
