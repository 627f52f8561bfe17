#pragma once
// The two bars at the bottom of a conversation: the record switch board at
// the bottom edge (open the keyboard, "个人记录" or "全部记录") and the compose
// bar (close the keyboard, a growing text input, "发送"), which rests below
// the bottom edge and rides on the keyboard while it shows. It checks the
// typed text and tells its subclass, through two blocks, of a send and of a
// switch of the record set; it talks to no server.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/growing_text_view.h"
#include "kit/controllers/toolbar.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/button.h"

inline constexpr const char* kSendMessageFormatError = "kSendMessageFormatError";

class SendMessageBaseViewController : public KSEdgePanAbleViewController, public kit::GrowingTextViewDelegate {
 public:
  // The error of the text checks, or the trimmed text to send.
  using SendMessageButtonActionHandler =
      std::function<void(const kit::OptError& error, const std::optional<std::string>& text)>;
  // YES for the member's own records ("个人记录"), NO for all of the doctor's.
  using ReloadMessageListHandler = std::function<void(bool personalRecords)>;

  static constexpr double kBarHeight = 44;

  ~SendMessageBaseViewController() override;

  SendMessageButtonActionHandler sendMessageButtonActionHandler;
  ReloadMessageListHandler reloadMessageListHandler;

  const std::shared_ptr<kit::Toolbar>& sendMessageView();
  const std::shared_ptr<kit::Toolbar>& recordSwitchBoardView();
  const std::shared_ptr<kit::Button>& personalRecordButton();
  const std::shared_ptr<kit::Button>& allRecordButton();
  const std::shared_ptr<kit::GrowingTextView>& messageTextView();
  const std::shared_ptr<kit::Button>& sendButton();
  const std::shared_ptr<kit::Button>& hiddenKeyBoardButton();
  // The compose bar's frame while the keyboard is hidden: below the view.
  kit::Rect sendMessageViewHiddenRect() const { return sendMessageViewHiddenRect_; }

  void resetSendViewWithSucceedFlag(bool succeed);
  void sendTextSucceed();
  void sendTextFail();

  virtual void keyboardDidHiddenNotification(const kit::Notification& notification);
  virtual void keyboardDidShowNotification(const kit::Notification& notification);

  void sendMessageBtnDidTapped();
  void hiddenKeyBoardButtonAction();
  void popUpKeyboardButtonAction(kit::Control& sender);
  void personalRecordSwitchButtonAction(kit::Control& sender);
  void allRecordSwitchButtonAction(kit::Control& sender);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // Ends editing in the view; the touches go no further.
  void touchesBegan(const kit::Touches& touches) override;

  void growingTextViewDidChange(kit::GrowingTextView& view) override;
  void growingTextViewWillChangeHeight(kit::GrowingTextView& view, float height) override;

 private:
  void centreButtonsVertically();
  std::shared_ptr<kit::Button> makeRecordButton(const std::string& title, bool selected,
                                                void (SendMessageBaseViewController::*action)(kit::Control&));
  void switchRecords(kit::Button& tapped, kit::Button& other, bool personalRecords);

  std::shared_ptr<kit::Toolbar> sendMessageView_, recordSwitchBoardView_;
  std::shared_ptr<kit::Button> personalRecordButton_, allRecordButton_, sendButton_, hiddenKeyBoardButton_;
  std::shared_ptr<kit::GrowingTextView> messageTextView_;
  kit::Rect sendMessageViewHiddenRect_;
};
