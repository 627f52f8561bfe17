#include "kit/components/top_bar_message.h"

#include <algorithm>
#include <optional>

#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/control.h"
#include "kit/views/text_field.h"

namespace kit {

namespace {

constexpr double kPadding = 12;
constexpr double kMinHeight = 44;
// The least padding a strip shortened to stay off a field keeps.
constexpr double kLeastPadding = 6;
const Font kTitleFont = Font::boldSystemFontOfSize(15);

Color backgroundFor(TopBarMessage::Type type) {
  switch (type) {
    case TopBarMessage::Type::Warning: return Color::rgba(218 / 255.0, 192 / 255.0, 43 / 255.0);
    case TopBarMessage::Type::Error: return Color::rgba(221 / 255.0, 59 / 255.0, 65 / 255.0);
    case TopBarMessage::Type::Success: return Color::rgba(118 / 255.0, 207 / 255.0, 103 / 255.0);
    case TopBarMessage::Type::Message: break;
  }
  return Color::rgba(212 / 255.0, 221 / 255.0, 218 / 255.0);
}

}  // namespace

TopBarMessage::TopBarMessage(std::string title, Type type, double width) : title_(std::move(title)), type_(type) {
  setBackgroundColor(backgroundFor(type));
  Size text = sizeWithFont(title_, kTitleFont, {width - 2 * kPadding, 0});
  double height = std::max(kMinHeight, text.height + 2 * kPadding);
  setFrame({0, 0, width, height});
  setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  label_ = std::make_shared<Label>(Rect{kPadding, (height - text.height) / 2, width - 2 * kPadding, text.height});
  label_->setNumberOfLines(0);
  label_->setFont(kTitleFont);
  label_->setTextColor(type == Type::Message ? Color::white(0.2) : Color::whiteColor());
  label_->setBackgroundColor(Color::clearColor());
  label_->setText(title_);
}

double TopBarMessage::displayDuration() const {
  // Long enough to read: at least 2 s in place, a little more per character.
  return 2.0 + 0.06 * static_cast<double>(utf16Length(title_));
}

std::shared_ptr<TopBarMessage> TopBarMessage::currentMessageInView(const ViewPtr& view) {
  if (!view) return nullptr;
  for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it) {
    auto message = std::dynamic_pointer_cast<TopBarMessage>(*it);
    if (message && !message->dismissing_) return message;
  }
  return nullptr;
}

namespace {

// Where a strip stands so that it leaves the field being edited in sight: a
// strip shown while one is edited mostly speaks of it (a refused character).
// Over the top of the view (and whatever bar is there) when it would cover
// the field where it was asked for, right under the field when even that
// would.
double topClearOfEditedField(const View& view, double top, double height) {
  auto field = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
  if (!field || field->window() != view.window() || !field->isDescendantOfView(&view)) return top;
  const Rect f = field->convertRectToView(field->bounds(), &view);
  const double width = view.bounds().size.width;
  if (!f.intersects({0, top, width, height})) return top;
  if (!f.intersects({0, 0, width, height})) return 0;
  return f.maxY();
}

// The top of the highest text field in sight under `view` that a strip from
// `top` to `bottom` would cover.
std::optional<double> firstFieldCovered(const View& view, const View& under, double top, double bottom) {
  std::optional<double> first;
  for (const ViewPtr& sub : under.subviews()) {
    if (sub->isHidden() || sub->alpha() <= 0) continue;
    if (std::dynamic_pointer_cast<TextField>(sub)) {
      const Rect f = sub->convertRectToView(sub->bounds(), &view);
      if (f.maxY() > top && f.y() < bottom && (!first || f.y() < *first)) first = f.y();
    }
    if (auto inner = firstFieldCovered(view, *sub, top, bottom); inner && (!first || *inner < *first)) first = inner;
  }
  return first;
}

}  // namespace

void TopBarMessage::shortenTo(double height) {
  const double text = label_->frame().height();
  setFrame({frame().x(), frame().y(), frame().width(), height});
  label_->setFrame({kPadding, (height - text) / 2, label_->frame().width(), text});
}

std::shared_ptr<TopBarMessage> TopBarMessage::showInView(const ViewPtr& view, double top, std::string title, Type type,
                                                         const ViewPtr& below) {
  if (!view) return nullptr;
  if (auto old = currentMessageInView(view)) old->dismiss(false);
  auto message = std::make_shared<TopBarMessage>(std::move(title), type, view->bounds().size.width);
  message->addSubview(message->label_);
  // A field the message likely speaks of stays in sight: the strip ends
  // above it while its words still fit.
  if (auto field = firstFieldCovered(*view, *view, top, top + message->frame().height());
      field && *field - top >= message->label_->frame().height() + 2 * kLeastPadding)
    message->shortenTo(*field - top);
  message->top_ = topClearOfEditedField(*view, top, message->frame().size.height);
  // Moved off the place asked for, it comes down in front of everything.
  if (message->top_ == top && below && below->superview() == view) view->insertSubviewBelow(message, below);
  else view->addSubview(message);
  message->slideIn();
  return message;
}

void TopBarMessage::slideIn() {
  const double h = frame().size.height;
  setFrame({0, top_ - h, frame().size.width, h});
  // The animation belongs to this view: capture it weakly, or the two keep each other.
  std::weak_ptr<TopBarMessage> weak = std::static_pointer_cast<TopBarMessage>(shared_from_this());
  View::animateWithDuration(
      kAnimationDuration,
      [weak, h] {
        if (auto self = weak.lock()) self->setFrame({0, self->top_, self->frame().size.width, h});
      },
      [weak](bool) {
        auto me = weak.lock();
        if (!me || me->dismissing_) return;
        dispatchMainAfter(me->displayDuration(), [weak] {
          if (auto m = weak.lock()) m->dismiss(true);
        });
      });
}

void TopBarMessage::dismiss(bool animated) {
  if (dismissing_) return;
  dismissing_ = true;
  if (!animated) {
    removeFromSuperview();
    return;
  }
  const double h = frame().size.height;
  std::weak_ptr<TopBarMessage> weak = std::static_pointer_cast<TopBarMessage>(shared_from_this());
  View::animateWithDuration(
      kAnimationDuration,
      [weak, h] {
        if (auto self = weak.lock()) self->setFrame({0, self->top_ - h, self->frame().size.width, h});
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void TopBarMessage::touchesEnded(const Touches&) { dismiss(true); }

std::shared_ptr<View> TopBarMessage::hitTest(Point p) {
  auto hit = View::hitTest(p);
  auto parent = superview();
  if (!hit || !parent) return hit;
  // What the point reaches beneath the strip, as if it were not there.
  const auto& siblings = parent->subviews();
  auto self = std::find(siblings.rbegin(), siblings.rend(), std::static_pointer_cast<View>(weak_from_this().lock()));
  if (self == siblings.rend()) return hit;
  const Point inWindow = convertPointToWindow(p);
  for (auto it = std::next(self); it != siblings.rend(); ++it) {
    auto beneath = (*it)->hitTest((*it)->convertPointFromWindow(inWindow));
    if (!beneath) continue;
    return std::dynamic_pointer_cast<Control>(beneath) ? beneath : hit;
  }
  return hit;
}

}  // namespace kit
