#pragma once
// The base of every check screen. It owns what all of them share: the
// connection panel at the top, the content area with the start button, the
// result chart and the advice under a two-tab switch, the choice between
// instrument and manual entry per item type, the supervision of the one
// instrument connection while the screen is shown, the three start-button
// states, the advice page and the notification after a submission.
//
// A concrete screen supplies (by overriding) its accessory
// (coreCheckDevice), its chart (valueIndicatorView), the discovery start
// (startConnectToBlueToothDeviceWithDiscoveringResult), the start-button
// action and its own validation and submission; it may set the two blocks
// in its viewDidLoad. Which item setting it goes by, and whether it takes
// any instrument, it answers through two hooks; which instruments it keeps
// comes from its accessory's family in the one family table, and it judges
// only the instrument its own accessory connected.
//
// Threads: the accessory's blocks run on the central's queue; from there the
// base reaches views only through work posted to the main queue, and every
// block holds the screen weakly. Button-state changes and the notification
// always land on a later turn of the main queue.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/components/rich_text_label.h"
#include "kit/foundation/date.h"
#include "kit/foundation/value.h"
#include "kit/views/scroll_view.h"
#include "kit/views/segmented_control.h"
#include "kit/web/web_view.h"
#include "measurement/KSBLEConnectionProgressView.h"
#include "measurement/KSCheckButton.h"

// Posted after a successful submission with {"type": item type}.
inline constexpr const char* kLasetestHealthCheckDataUpdateNotification = "kLasetestHealthCheckDataUpdateNotification";

// The check screens' class names (the class registry makes them by these).
namespace KSCheckScreenClass {
inline constexpr const char* kBloodPressure = "KSBloodPressureCheckViewController";
inline constexpr const char* kECG = "KSECGCheckViewController";
inline constexpr const char* kTemperature = "KSTemperatureCheckViewController";
inline constexpr const char* kBloodGlucose = "KSBloodGlucoseCheckViewController";
inline constexpr const char* kBloodOxygen = "KSBloodOxygenCheckViewController";
inline constexpr const char* kWeight = "KSWeightCheckViewController";
inline constexpr const char* kExercise = "KSExerciseCheckViewController";
}  // namespace KSCheckScreenClass

class KSCheckItemsBaseViewController : public KSEdgePanAbleViewController,
                                       public kit::WebViewDelegate,
                                       public kit::RichTextLabelDelegate {
 public:
  using DidBlueToothConnectionStateChanged = std::function<void(bool connected, const kit::OptError& error)>;
  using DidChangedInputModeStyle = std::function<void(bool asBlueTooth)>;
  using DiscoveringResultBlock = std::function<void(const kit::OptError& error)>;
  using CompletionHandler = std::function<void()>;

  // Start-button states.
  enum ButtonState : long { kButtonStart = 0, kButtonCollecting = 1, kButtonSubmit = 2 };
  static constexpr double kCollectingSeconds = 5.0;
  // A tap on "提交" this soon after an instrument turned the button to it
  // was aimed at what was there before (the second tap of a double click
  // begun on "开始"): what it would store was never seen, and it is ignored.
  static constexpr double kDoubleClickSeconds = 0.5;
  static constexpr double kStartButtonSize = 111;
  static constexpr const char* kResearchLink = "ReSearch";
  static constexpr const char* kManualInputLink = "ManualInput";
  static constexpr const char* kSucceedTipsFormat = "设备“%s”已连接";
  // The same for a simulated instrument the member did not ask for.
  static constexpr const char* kSimulatedSucceedTipsFormat = "模拟设备“%s”已连接";

  KSCheckItemsBaseViewController();
  ~KSCheckItemsBaseViewController() override;

  // --- Parts, made on first use ---
  const std::shared_ptr<kit::ScrollView>& contentView();
  const std::shared_ptr<kit::WebView>& adviceTextWebView();
  const std::shared_ptr<kit::SegmentedControl>& segmentedControl();
  // The result chart: the base answers what was set (nothing unless set).
  virtual kit::ViewPtr valueIndicatorView() { return valueIndicatorView_; }
  void setValueIndicatorView(kit::ViewPtr view) { valueIndicatorView_ = std::move(view); }
  const std::shared_ptr<KSBLEConnectionProgressView>& progressView();
  const std::shared_ptr<KSCheckButton>& startButton();
  // The instrument accessory: the base answers what was set.
  virtual std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() { return coreCheckDevice_; }
  void setCoreCheckDevice(std::shared_ptr<KSBluetoothCheckAccessory> device) { coreCheckDevice_ = std::move(device); }

  // --- What the screen answers (hooks) ---
  // The item type whose data-input setting chooses between instrument and
  // manual entry; none: a screen with an instrument family always measures
  // with it and offers no manual entry, one without never uses one.
  virtual std::optional<long> dataInputItemType() const { return std::nullopt; }
  // YES for a screen that counts any instrument, or none, as its own.
  virtual bool acceptsAnyInstrument() const { return false; }
  // The family of the screen's instrument: its accessory's.
  const KSInstrumentFamily* instrumentFamily();
  // The services the family's scan asks for (none: every advertiser).
  std::optional<std::vector<std::string>> scanServices();
  // The instrument the screen's accessory connected, while it stays so.
  std::optional<KSBluetoothCheckAccessory::ConnectedInstrument> connectedInstrument();

  // --- State ---
  // YES while a submission of this screen has sent the member to sign in.
  bool didPresentedLoginViewController() const { return didPresentedLoginViewController_; }
  void setDidPresentedLoginViewController(bool d) {
    didPresentedLoginViewController_ = d;
    signInForSubmit_ = false;
  }
  // The same, set by the gate of "提交": the sign-in is for the reading pressed.
  void setDidPresentedLoginViewControllerForSubmit(bool d) {
    didPresentedLoginViewController_ = d;
    signInForSubmit_ = d;
  }
  // Back from the sign-in this screen's "提交" asked for, the member signed
  // in there: the reading pressed is stored or being stored, and the first
  // connection of the instrument let go under the sign-in goes on from the
  // one let go. What the screen shows (that reading, its time, advice and
  // tip) stays, until the instrument sends another reading or connects
  // again. Signed out (取消), or back from anywhere else, a connection
  // starts afresh.
  bool keepsShownReading() const { return keepsShownReading_; }
  // The instrument let go sends its held value again once, as the first
  // reading of such a connection: that reading of it (`from`), the same as
  // the one shown (`sameAsShown`), is heard and is not a new reading. Every
  // later reading, equal or not, is a new measurement, and so is the first
  // one after 开始 (`measurementStarted`); another instrument's never is.
  bool isHeldReading(bool sameAsShown, const std::shared_ptr<kit::BLEPeripheral>& from);
  // The member started a measurement: what the instrument sends next is
  // its result, not a value it held.
  void measurementStarted() { heldValueOf_.clear(); }
  // YES once the member chose manual entry in the failure tip; never reset.
  bool isCurrentManualInputMode() const { return isCurrentManualInputMode_; }
  void setIsCurrentManualInputMode(bool m) { isCurrentManualInputMode_ = m; }
  DidBlueToothConnectionStateChanged didBlueToothConnectionStateChanged() const;
  void setDidBlueToothConnectionStateChanged(DidBlueToothConnectionStateChanged block);
  const DidChangedInputModeStyle& didChangedInputModeStyle() const { return didChangedInputModeStyle_; }
  void setDidChangedInputModeStyle(DidChangedInputModeStyle block) { didChangedInputModeStyle_ = std::move(block); }
  // The data-input setting as read the first time it was needed.
  const kit::Value& manualConfigurations();

  // --- The instrument's reading ---
  // The one way what an instrument sends reaches the screen, from any
  // thread (the accessory's blocks run on the central's queue): `show` runs
  // on the main queue with the screen and the time it came in, only when
  // `from` is the instrument the screen names and the screen has not let
  // its instrument go since. A reading of any other peripheral, or a late
  // one of an instrument let go, is not the screen's to show.
  using InstrumentDelivery = std::function<void(KSCheckItemsBaseViewController& screen, kit::Date received)>;
  static void deliverFromInstrument(const std::weak_ptr<KSCheckItemsBaseViewController>& screen,
                                    const std::shared_ptr<kit::BLEPeripheral>& from, InstrumentDelivery show);
  // A reading of the screen's instrument `from`, received at `received`
  // (taken as it came in, on the central's queue), becomes the current
  // reading, recorded with that instrument: offered for submission until it
  // is stored, a new measurement replaces it or another instrument connects.
  // Answers its time as the time fields show it.
  std::string takeInstrumentReading(kit::Date received, const std::shared_ptr<kit::BLEPeripheral>& from);
  // Stored or replaced: the reading stays shown but is not offered again.
  void dropInstrumentReading() { instrumentReading_.reset(); }
  // The current reading as "提交" is pressed on it: what the post stores,
  // whatever arrives while the member signs in. None for values not of an
  // instrument.
  struct InstrumentReading {
    std::string instrument;  // the peripheral's identifier
    kit::Date received;
    bool operator==(const InstrumentReading&) const = default;
  };
  std::optional<InstrumentReading> pressedReading() const { return instrumentReading_; }
  // The pressed reading was stored: it is no longer offered. A reading that
  // arrived since stays offered as a new one.
  void dropInstrumentReading(const std::optional<InstrumentReading>& stored) {
    if (instrumentReading_ == stored) instrumentReading_.reset();
  }
  // A current reading waits, and no other instrument than its own is connected.
  bool hasInstrumentReading();
  // "提交" while a current reading waits, else "开始".
  long buttonStateForInstrumentReading() { return hasInstrumentReading() ? kButtonSubmit : kButtonStart; }
  // Hook: another instrument than the current reading's connected, which
  // dropped the reading ("提交" went back to "开始"). The base leaves the
  // reading drawn.
  virtual void instrumentReadingWasDropped() {}
  // The instrument sent something the screen could read that is no reading
  // (an answer, a reading in another mode).
  void instrumentWasHeard() { heardSinceConnection_ = true; }
  // Hook: the search limit passed with the screen's instrument connected and
  // nothing readable received from it since it connected. The base says
  // nothing: its instrument waits to be started.
  virtual void instrumentSentNothingReadable() {}

  // --- Lifecycle ---
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- Modes ---
  // Sets the success tip from the name of the instrument the accessory
  // connected, then answers whether the family keeps it.
  bool isCurrentViewControllerConnectedCorrectBlueToothDevice();
  // Lays the screen out for instrument (YES) or manual entry.
  void changeDataSourceAsBlueTooth(bool asBlueTooth, bool animation);
  // YES (instrument first) unless the setting has the type switched off.
  bool isBLEDataInputModelForType(long type);
  bool isCurrentViewControllerBlueToothMode();

  // --- Actions ---
  void segmentedControlValueChanged(kit::Control& sender);
  void scrollViewTapGestureDidTriger(kit::GestureRecognizer& recognizer);
  void startConnectToBlueTooth();
  // Loads the HTML with the bundle's folder as base address. Empty, there
  // is no advice: the results tab is shown in place of the advice tab.
  void pasteAdviceTextOntoWebView(const std::string& html);
  // A reading's own advice is shown (an empty page is none).
  bool isAdviceShown() const { return adviceShown_; }
  // A new reading or connection replaces what is shown: no earlier advice
  // stays beside it.
  void dropAdvice();
  // What "提交" would store now as one text (every value the member can
  // change, the period and the time); empty on a screen whose readings only
  // its instrument gives.
  virtual std::string enteredReading() { return {}; }
  // The entered reading a submission stored.
  void readingWasStored(const std::string& entered) { storedReading_ = entered; }
  bool isStoredReading(const std::string& entered) const { return !entered.empty() && entered == storedReading_; }
  // The one way a field the member changed reaches the advice: it goes
  // unless the fields still hold the stored reading.
  void enteredReadingMayHaveChanged();
  // YES for an instrument that streams readings: the next of its series is
  // not a new measurement, so the stored record's advice stays until the
  // instrument connects again.
  virtual bool instrumentStreamsReadings() const { return false; }
  // The words of the screen's message strip.
  virtual void showSubmitMessage(const std::string& text);
  static constexpr const char* kAlreadyStoredMessage = "该测量结果已提交";
  void postLasetestHealthCheckDataUpdateNotificationWithHealthType(long type);
  // Screens start their accessory's discovery here and hand the block on;
  // it must be called once, with the error that kept the discovery from
  // starting or nothing. The base does nothing.
  virtual void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) { (void)block; }
  void disConnectBlueTooth();
  // Applied on a later turn of the main queue; the handler runs on a further one.
  void changeCheckButtonStateTo(long state, CompletionHandler completionHandlerOnMainThread);
  virtual void changeCheckButtonStateTo(long state) { changeCheckButtonStateTo(state, nullptr); }
  virtual void startButtonDidTouchUpInsideAction(kit::Control& sender) { (void)sender; }

  // kit::WebViewDelegate
  void webViewDidFinishLoad(kit::WebView& webView) override;
  // kit::RichTextLabelDelegate: "ReSearch" searches again, "ManualInput"
  // switches to manual entry for the rest of the screen's life.
  void richTextLabelDidSelectLinkWithURL(kit::RichTextLabel& label, const std::string& url) override;

  static constexpr const char* kAdviceBackgroundScript = "document.body.style.backgroundColor='transparent'";

 protected:
  // Instrument mode: a Bluetooth-mode screen not switched to manual entry.
  bool isInstrumentMode() { return isCurrentViewControllerBlueToothMode() && !isCurrentManualInputMode_; }

 private:
  // The accessory's blocks (on the central's queue).
  void accessoryConnectionDidChange(bool connected, const kit::OptError& error);
  void accessoryCentralStateDidChange(kit::BLEManagerState state);
  // On the main queue.
  void connectedOnMain();
  void droppedOnMain();
  void connectingDidComplete(bool timedOut);
  // Ends the central's search and connection, unless another screen has
  // taken the central since.
  void letInstrumentGo();
  // Drops the current peripheral and searches again.
  void dropWrongInstrumentAndSearchAgain();
  // Asks the accessory to search again while the panel is connecting.
  void resumeSearching();
  // A new search, whatever the panel shows: a search before it ends
  // unseen (its bar, its failed face).
  void beginSearch();
  // What the discovery start reports: an error fails the connection, with
  // an alert unless the radio has not reported yet.
  DiscoveringResultBlock discoveringResultHandler();
  void applyButtonState(long state);
  // "提交" shows what an instrument put there less than a double click ago.
  bool isSubmitStillUnseen();
  // The search limit (the panel's 10 s bar) counts only while the member
  // sees the panel: a search started on a screen not yet shown, or under the
  // item menu or a guide, holds its bar until the panel is seen.
  bool isPanelSeen();
  void countSearchLimit();
  void watchForSeenPanel(unsigned attempt);
  void searchLimitPassed(unsigned attempt);
  // The success tip from the name of the instrument the accessory connected,
  // when there is one.
  void updateSucceedTipsFromDevice();
  // A connection of another instrument than the current reading's.
  void dropReadingOfAnotherInstrument();
  // YES when `from` is the instrument the screen names: the one its
  // accessory has connected, or, once that has gone, the one it named last.
  // Main thread.
  bool isNamedInstrument(const std::shared_ptr<kit::BLEPeripheral>& from);
  std::shared_ptr<kit::BLEPeripheral> currentPeripheral();
  std::weak_ptr<KSCheckItemsBaseViewController> weakSelf();

  std::shared_ptr<kit::ScrollView> contentView_;
  std::shared_ptr<kit::WebView> adviceTextWebView_;
  std::shared_ptr<kit::SegmentedControl> segmentedControl_;
  kit::ViewPtr valueIndicatorView_;
  std::shared_ptr<KSBLEConnectionProgressView> progressView_;
  std::atomic<bool> didPresentedLoginViewController_{false};
  std::atomic<bool> signInForSubmit_{false};
  // Main thread: covered by the sign-in of "提交", with the instrument let
  // go; and the connection that followed it keeps what is shown.
  bool letGoUnderSignInForSubmit_ = false;
  bool keepsShownReading_ = false;
  // Main thread: the identifier of the instrument whose next reading may be
  // its held value sent again, until it sends one.
  std::string heldValueOf_;
  // The identifier of the instrument whose connection, the first after that
  // sign-in, goes on from the one let go.
  std::string instrumentToComeBack_;
  std::atomic<bool> isCurrentManualInputMode_{false};
  // A wrong instrument was dropped: its disconnection report, when it
  // comes, must not end the search that replaced it.
  std::atomic<bool> awaitingDropReport_{false};
  std::atomic<bool> shown_{false};  // between will-appear and will-disappear
  // Counts the searches started, so a failed face queued before one of
  // them is dropped.
  std::atomic<unsigned> connectionAttempts_{0};
  // The last search the radio refused at its start (not on, or not reported yet).
  std::atomic<unsigned> refusedAttempt_{0};
  // Counts the times the screen let its instrument go (left or covered):
  // what an instrument sent before one of them is not shown.
  std::atomic<unsigned> instrumentsLetGo_{0};
  // Main thread: a search's bar waits for the panel to be seen; a current
  // reading; anything readable since the instrument connected.
  bool searchLimitHeld_ = false;
  bool adviceShown_ = false;
  std::string storedReading_;
  // When an instrument last turned the button to "提交". Readings that
  // follow on a "提交" already shown (a streamed series, a thermometer
  // polled) do not start it again.
  std::optional<kit::Date> submitShownAt_;
  std::optional<InstrumentReading> instrumentReading_;
  bool heardSinceConnection_ = false;
  // When the instrument on show connected (media time).
  double connectedAt_ = 0;
  // The identifier of the instrument the screen named last as its own.
  std::string namedInstrument_;
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice_;
  std::shared_ptr<KSCheckButton> startButton_;
  mutable std::mutex blockMutex_;
  DidBlueToothConnectionStateChanged didBlueToothConnectionStateChanged_;
  DidChangedInputModeStyle didChangedInputModeStyle_;
  std::once_flag manualConfigurationsOnce_;
  kit::Value manualConfigurations_;
};
