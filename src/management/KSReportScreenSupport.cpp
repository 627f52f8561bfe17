/*
 * Holds the view helpers the report screens have in common: bubble labels and their presentation,
 * the arrow placement on column buttons, error messages and colours. The functions keep no state,
 * so a screen that needs its bubble later must hold the returned pointer itself.
 */
#include "management/KSReportScreenSupport.h"

#include "kit/components/top_bar_message.h"
#include "kit/foundation/generation.h"
#include "kit/graphics/image.h"

namespace KSReportScreenSupport {

// Dividing by 255.0 keeps the fraction: 181 becomes about 0.71, where an integer division would
// give 0.
kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

std::shared_ptr<kit::Label> bubbleLabel(kit::Size size, const kit::Color& background, double fontSize,
                                        const std::string& text) {
  auto label = std::make_shared<kit::Label>(kit::Rect{{0, 0}, size});
  label->setBackgroundColor(background);
  label->setFont(kit::Font::systemFontOfSize(fontSize));
  label->setTextColor(kit::Color::blackColor());
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setText(text);
  return label;
}

std::shared_ptr<kit::PopTipView> presentBubble(const kit::ViewPtr& content, const kit::ViewPtr& target,
                                               const kit::ViewPtr& container, double sidePadding,
                                               kit::PopTipView::DismissHandler handler) {
  auto tip = std::make_shared<kit::PopTipView>(content);
  tip->setAnimation(kit::PopTipView::AnimationStyle::Slide);
  tip->setBorderColor(kit::Color::clearColor());
  tip->setCornerRadius(0);
  tip->setTextFont(kit::Font::systemFontOfSize(18));
  tip->setPointerSize(0);
  tip->setSidePadding(sidePadding);
  tip->setTopMargin(0);
  tip->setMaxWidth(100);
  tip->setBorderWidth(0);
  tip->setDismissTapAnywhere(true);
  tip->setHas3DStyle(false);
  tip->setHasGradientBackground(false);
  // The colour is read once, here, so `content` needs its background before this call.
  tip->setBubbleColor(content->backgroundColor());
  tip->setDismissHandler(std::move(handler));
  tip->presentPointingAtView(target, container, true);
  return tip;
}

void placeImageAfterTitle(kit::Button& button, double titleShift) {
  // Measures the current title in the current font, so both must be set first, and a later title
  // of another width needs a new call. With a title 60 wide, an image 12 wide and a shift of 4,
  // the image insets are 56 and -56 and the title insets -16 and 16. Left and right cancel out, so
  // only positions move.
  const double titleWidth = button.titleLabel()->sizeThatFits({0, 0}).width;
  auto image = button.imageForState(kit::ControlStateNormal);
  const double imageWidth = image ? image->size().width : 0;
  button.setImageEdgeInsets({0, titleWidth - titleShift, 0, titleShift - titleWidth});
  button.setTitleEdgeInsets({0, -imageWidth - titleShift, 0, imageWidth + titleShift});
}

void showErrorAboveParent(kit::ViewController& screen, const kit::Error& error) {
  // A reply that another member's session or a newer request made stale says nothing.
  if (error.domain == kit::kStaleReplyErrorDomain) return;
  auto parent = screen.parentViewController();
  // Either level can be missing, for example when the screen has left its parent; the error is
  // then dropped.
  auto home = parent ? parent->parentViewController() : nullptr;
  if (home) kit::TopBarMessage::showInView(home->view(), 0, error.localizedDescription);
}

}  // namespace KSReportScreenSupport
