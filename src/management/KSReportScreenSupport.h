#pragma once
// What the report screens share: the switch bubbles pointing at a column
// button, and errors told on the screen two levels up (the management home).
#include <memory>
#include <string>

#include "kit/components/pop_tip_view.h"
#include "kit/controllers/view_controller.h"
#include "kit/foundation/error.h"
#include "kit/views/button.h"
#include "kit/views/label.h"

namespace KSReportScreenSupport {

// A centred label of one line for a bubble: the column a tap switches to.
std::shared_ptr<kit::Label> bubbleLabel(kit::Size size, const kit::Color& background, double fontSize,
                                        const std::string& text);
// A bubble without pointer, border or corners around `content`, pointing at
// `target` inside `container`, closed by a tap anywhere; `handler` hears
// whether the bubble itself was tapped.
std::shared_ptr<kit::PopTipView> presentBubble(const kit::ViewPtr& content, const kit::ViewPtr& target,
                                               const kit::ViewPtr& container, double sidePadding,
                                               kit::PopTipView::DismissHandler handler);
// The error's description as a top-bar message on the view controller two
// levels above `screen`; nothing when there is none.
void showErrorAboveParent(kit::ViewController& screen, const kit::Error& error);
// Puts the button's image right after its title (the column buttons'
// drop-down arrow), with the title moved `titleShift` further left.
void placeImageAfterTitle(kit::Button& button, double titleShift);
// The RGB colour of 0...255 components.
kit::Color rgb(int r, int g, int b);

}  // namespace KSReportScreenSupport
