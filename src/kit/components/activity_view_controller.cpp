/*
 * Builds the sheet's view in code and routes its ways out to one place. loadView covers the main
 * screen with a dimmed root and stacks upwards from the bottom edge: the button first, then a
 * panel as tall as the joined text needs. A tap on the button ends in cancel(), which dismisses
 * the sheet and passes the outcome to the completion handler.
 */
#include "kit/components/activity_view_controller.h"

#include "kit/graphics/text.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"

namespace kit {

namespace {
constexpr double kMargin = 10;
const Font kItemFont = Font::systemFontOfSize(15);
}  // namespace

ActivityViewController::ActivityViewController(std::vector<std::string> activityItems)
    : activityItems_(std::move(activityItems)) {
  // A sheet: the screen it was opened from stays in sight, dimmed.
  setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void ActivityViewController::loadView() {
  const Rect bounds = Screen::mainScreen()->bounds();
  auto root = std::make_shared<View>(bounds);
  root->setBackgroundColor(Color::white(0, 0.4));
  const double width = bounds.size.width - 2 * kMargin;

  std::string text;
  // The line break goes in only once there is text before it: "a", "", "b" keeps its blank line,
  // while a leading empty item leaves no trace.
  for (const auto& item : activityItems_) text += (text.empty() ? "" : "\n") + item;
  const Size textSize = sizeWithFont(text, kItemFont, {width - 2 * kMargin, 0});

  const double cancelHeight = 57;
  const double panelHeight = textSize.height + 2 * kMargin + 20;
  // Worked upwards from the bottom: on a 320 x 480 screen with text 18 high, the button starts at
  // 413, the panel is 58 high and starts at 345, leaving 10 points between them.
  const double panelTop = bounds.size.height - kMargin - cancelHeight - kMargin - panelHeight;
  auto panel = std::make_shared<View>(Rect{kMargin, panelTop, width, panelHeight});
  panel->setBackgroundColor(Color::white(0.97));
  panel->layer()->setCornerRadius(4);
  auto itemLabel = std::make_shared<Label>(Rect{kMargin, kMargin + 10, width - 2 * kMargin, textSize.height});
  itemLabel->setFont(kItemFont);
  itemLabel->setNumberOfLines(0);
  itemLabel->setText(text);
  panel->addSubview(itemLabel);
  root->addSubview(panel);

  auto cancelButton = Button::buttonWithType(ButtonType::System);
  cancelButton->setFrame({kMargin, bounds.size.height - kMargin - cancelHeight, width, cancelHeight});
  cancelButton->setBackgroundColor(Color::whiteColor());
  cancelButton->layer()->setCornerRadius(4);
  cancelButton->setTitle("取消");
  cancelButton->titleLabel()->setFont(Font::boldSystemFontOfSize(20));
  // The button's action holds the controller weakly, since the controller holds the view the
  // button sits in; a strong capture would keep both alive for good.
  std::weak_ptr<ActivityViewController> weak = sharedAs<ActivityViewController>();
  cancelButton->addAction(
      [weak](Control&) {
        if (auto self = weak.lock()) self->cancel();
      },
      ControlEventTouchUpInside);
  root->addSubview(cancelButton);
  // Escape, while it is presented, is its 取消.
  setOwnActions({pressing(cancelButton), {}});
  setView(root);
}

void ActivityViewController::cancel() {
  // The handler is copied into the closure, so the report does not depend on this controller still
  // existing when the dismissal completes.
  auto handler = completionHandler_;
  dismissViewControllerAnimated(true, [handler] {
    if (handler) handler(std::nullopt, false);
  });
}

}  // namespace kit
