#pragma once
// The text-message composer: a modal screen showing the message with
// "取消" and "发送", reporting cancelled, sent or failed to its delegate.
// A backend stands for the phone's messaging; the desktop one cannot send
// texts (canSendText is false) and reports every send as failed, so no
// message is ever told as sent that was not.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/navigation_controller.h"
#include "kit/views/text_view.h"

namespace kit {

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeBackend {
 public:
  virtual ~MessageComposeBackend() = default;
  virtual bool canSendText() const = 0;
  // Answers once whether the message left, on the main run loop.
  virtual void sendText(const std::string& body, const std::vector<std::string>& recipients,
                        std::function<void(bool sent)> done) = 0;
};

class DesktopMessageBackend final : public MessageComposeBackend {
 public:
  bool canSendText() const override { return false; }
  void sendText(const std::string&, const std::vector<std::string>&, std::function<void(bool)> done) override;
};

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                               MessageComposeResult result) = 0;
};

class MessageComposeViewController : public NavigationController {
 public:
  static std::shared_ptr<MessageComposeBackend> backend();
  static void setBackend(std::shared_ptr<MessageComposeBackend> backend);
  static bool canSendText() { return backend()->canSendText(); }

  MessageComposeViewController();

  const std::string& body() const { return body_; }
  void setBody(std::string body);
  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
  void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
  // The message as shown.
  const std::shared_ptr<TextView>& bodyView() const { return bodyView_; }

  // The two buttons' actions.
  void cancel();
  void send();

 private:
  void finish(MessageComposeResult result);
  std::string body_;
  std::vector<std::string> recipients_;
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
  std::shared_ptr<TextView> bodyView_;
  bool sending_ = false, finished_ = false;
};

}  // namespace kit
