/*
 * Builds a navigation controller around one read-only message screen and turns its two buttons
 * into a single result for the delegate. Sending passes the body and recipients to the shared
 * backend and waits for its answer; cancelling ends at once. Both paths meet in one finishing
 * step, guarded by two flags, so the delegate hears at most one result per composer.
 */
#include "kit/components/message_compose_view_controller.h"

#include <mutex>

#include "kit/controllers/bar_button_item.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

namespace kit {

namespace {

// The screen inside the composer: the message, "取消" and "发送".
class ComposeScreen final : public ViewController {
 public:
  // Made with the screen, not when its view loads, so the composer can set the text before
  // anything is shown.
  std::shared_ptr<TextView> bodyView = std::make_shared<TextView>();
  void viewDidLoad() override {
    ViewController::viewDidLoad();
    setTitle("新信息");
    setEdgesForExtendedLayout(RectEdgeNone);
    view()->setBackgroundColor(Color::whiteColor());
    bodyView->setFrame(insetRect(view()->bounds(), {10, 10, 10, 10}));
    bodyView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    bodyView->setFont(Font::systemFontOfSize(16));
    bodyView->setEditable(false);
    view()->addSubview(bodyView);
  }
};

}  // namespace

void DesktopMessageBackend::sendText(const std::string&, const std::vector<std::string>&,
                                     std::function<void(bool)> done) {
  // The answer is posted to the main run loop, and an empty callback is tolerated.
  dispatchMain([done = std::move(done)] {
    if (done) done(false);
  });
}

std::shared_ptr<MessageComposeBackend> MessageComposeViewController::backend() {
  return SharedBackend<MessageComposeBackend>::get<DesktopMessageBackend>();
}

void MessageComposeViewController::setBackend(std::shared_ptr<MessageComposeBackend> backend) {
  SharedBackend<MessageComposeBackend>::set(std::move(backend));
}

MessageComposeViewController::MessageComposeViewController() : NavigationController(std::make_shared<ComposeScreen>()) {
  auto screen = std::static_pointer_cast<ComposeScreen>(topViewController());
  bodyView_ = screen->bodyView;
  // The buttons reach this controller through the screen's parent, so
  // nothing is held in a cycle.
  std::weak_ptr<ViewController> weakScreen = screen;
  // Yields null once the screen is gone or sits in no composer; the button then does nothing.
  auto owner = [weakScreen]() -> std::shared_ptr<MessageComposeViewController> {
    auto s = weakScreen.lock();
    return s ? std::dynamic_pointer_cast<MessageComposeViewController>(s->navigationController()) : nullptr;
  };
  screen->navigationItem()->setLeftBarButtonItem(
      BarButtonItem::itemWithTitle("取消", BarButtonItemStyle::Plain, [owner](BarButtonItem&) {
        if (auto self = owner()) self->cancel();
      }));
  screen->navigationItem()->setRightBarButtonItem(
      BarButtonItem::itemWithTitle("发送", BarButtonItemStyle::Done, [owner](BarButtonItem&) {
        if (auto self = owner()) self->send();
      }));
}

void MessageComposeViewController::setBody(std::string body) {
  body_ = std::move(body);
  bodyView_->setText(body_);
}

void MessageComposeViewController::cancel() {
  // While a send is under way its outcome is still open, so cancelling is ignored and the
  // backend's answer decides the result.
  if (sending_) return;
  finish(MessageComposeResult::Cancelled);
}

void MessageComposeViewController::send() {
  if (sending_ || finished_) return;
  // Set before the backend is called: a backend answering at once clears it again, and a second
  // tap meanwhile sends nothing.
  sending_ = true;
  std::weak_ptr<MessageComposeViewController> weak =
      std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
  // Holds the composer weakly, so a pending send does not keep it alive; if it is gone, the answer
  // is dropped.
  backend()->sendText(body_, recipients_, [weak](bool sent) {
    auto self = weak.lock();
    if (!self) return;
    self->sending_ = false;
    self->finish(sent ? MessageComposeResult::Sent : MessageComposeResult::Failed);
  });
}

void MessageComposeViewController::finish(MessageComposeResult result) {
  if (finished_) return;
  // Marked before the delegate is called, so a cancel or send made from within that call reports
  // nothing further.
  finished_ = true;
  // The delegate dismisses the composer.
  if (auto d = messageComposeDelegate()) d->messageComposeViewControllerDidFinishWithResult(*this, result);
}

}  // namespace kit
