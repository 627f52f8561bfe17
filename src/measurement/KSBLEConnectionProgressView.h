#pragma once
// The connection panel at the top of every check screen. It shows one of
// three faces: connecting (a bar that runs for 10 s), connected (a line
// naming the instrument) and failed (a tip whose links search again or
// switch to manual entry). It knows nothing of Bluetooth: the check screen
// picks the face. Made only from the nib "KSBLEConnectionProgressView".
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/components/rich_text_label.h"
#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/view.h"
#include "ui/KSProgressView.h"

class KSBLEConnectionProgressView : public kit::View, public kit::NibConnectable {
 public:
  enum State : long { kStateFailed = 0, kStateConnected = 1, kStateConnecting = 2 };
  static constexpr double kConnectingSeconds = 10.0;
  static constexpr const char* kNibName = "KSBLEConnectionProgressView";
  static constexpr const char* kDefaultFailedTips =
      "设备未连接，<font size=20 color='#86a829'><a href='ReSearch'>重新搜索</a></font>或"
      "<font size=20 color='#86a829'><a href='ManualInput'>手动录入</a></font>";

  using Handler = std::function<void()>;
  using ConnectingCompletionHandler = std::function<void(bool timedOut)>;

  // The nib's first object, loaded with `owner`; nullptr when the nib is missing.
  static std::shared_ptr<KSBLEConnectionProgressView> loadFromNib(const std::shared_ptr<kit::Object>& owner);
  KSBLEConnectionProgressView();

  // The default markup on first read.
  const std::string& connectionFailedTipsHTMLText();
  void setConnectionFailedTipsHTMLText(const std::string& text);
  const std::optional<std::string>& connectionSucceedTipsHTMLText() const { return succeedText_; }
  void setConnectionSucceedTipsHTMLText(const std::string& text);
  // Receives the failure tip's link taps.
  std::shared_ptr<kit::RichTextLabelDelegate> tipsLinkDelegate() const { return tipsLinkDelegate_.lock(); }
  void setTipsLinkDelegate(std::weak_ptr<kit::RichTextLabelDelegate> delegate);
  long currentState() const { return currentState_; }

  void setConnectionFailedHandler(Handler h) { connectionFailedHandler_ = std::move(h); }
  const Handler& connectionFailedHandler() const { return connectionFailedHandler_; }
  void setConnectingCompetionHandler(ConnectingCompletionHandler h) { connectingCompetionHandler_ = std::move(h); }
  const ConnectingCompletionHandler& connectingCompetionHandler() const { return connectingCompetionHandler_; }
  void setConnectionSucceedHandler(Handler h) { connectionSucceedHandler_ = std::move(h); }
  const Handler& connectionSucceedHandler() const { return connectionSucceedHandler_; }

  // Outlets.
  kit::ViewPtr connectFailedView() const { return connectFailedView_.lock(); }
  kit::ViewPtr connectingView() const { return connectingView_.lock(); }
  kit::ViewPtr connectSucceedView() const { return connectSucceedView_.lock(); }
  std::shared_ptr<KSProgressView> progressView() const { return progressView_.lock(); }
  std::shared_ptr<kit::RichTextLabel> connectFailedTipLabel() const { return connectFailedTipLabel_.lock(); }
  std::shared_ptr<kit::Label> connectSucceedTipLabel() const { return connectSucceedTipLabel_.lock(); }

  void awakeFromNib() override;
  // In the connecting state only: the bar finishes at speed, and its end
  // reports no time-out.
  void speedUpRemainingProgressAnimation();
  // After a hurry, while the bar's own time has not run out: the bar goes
  // on at its own pace to where its unhurried run would end, and its end
  // reports a time-out again; a hurried bar that ended already shows the
  // connecting face and runs again for that time. False when the bar was
  // not hurried, its own time is out, or it was removed.
  bool resumeConnectingProgress();
  // Connected before the bar ran, its time not begun (the panel not yet
  // seen): the connecting face again, the bar still waiting. False when
  // neither connecting nor connected.
  bool resumeConnectingWithBarHeld();
  // The connecting face's bar runs.
  bool isConnectingBarRunning() const;
  // Hides the bar and removes its animations; nothing is reported.
  void removeAllProgressAnimation();
  // In the connecting state: the bar runs its full 10 s again from now; the
  // run it replaces reports nothing. Connected before the bar ran: its own
  // time counts from now all the same, for resumeConnectingProgress.
  void restartConnectingProgress();
  // 0 failed, 1 connected, 2 connecting (starts the 10 s bar); any other
  // value only becomes the current state.
  void changeDeviceConnectionStateViewTo(long state);

 private:
  void showFace(const kit::ViewPtr& face);
  void startConnectingBar(double elapsed = 0);

  std::optional<std::string> failedText_;
  std::optional<std::string> succeedText_;
  std::weak_ptr<kit::RichTextLabelDelegate> tipsLinkDelegate_;
  long currentState_ = kStateFailed;
  // When the hurried bar's unhurried run would have ended (or the run of a
  // bar that connected before it ran); 0 when not hurried.
  double unhurriedEnd_ = 0;
  Handler connectionFailedHandler_;
  ConnectingCompletionHandler connectingCompetionHandler_;
  Handler connectionSucceedHandler_;
  std::weak_ptr<kit::View> connectFailedView_, connectingView_, connectSucceedView_;
  std::weak_ptr<KSProgressView> progressView_;
  std::weak_ptr<kit::RichTextLabel> connectFailedTipLabel_;
  std::weak_ptr<kit::Label> connectSucceedTipLabel_;
};
