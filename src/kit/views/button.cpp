/*
 * Keeps titles, colours, images and backgrounds in maps keyed by control state, and passes the
 * values that match the present state on to a label and an image view. The setters for per-state
 * values and every state change end in refresh(), which resolves each value again and asks for
 * layout and drawing. layoutSubviews() then sets image and title side by side inside the content
 * insets, while drawRect() paints the background image and the circled plus on the button's own
 * canvas.
 */
#include "kit/views/button.h"

#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"

namespace kit {

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

// The label and image view exist from here on, so callers can configure them early; they join the
// view tree only at the first refresh().
Button::Button(const Rect& frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
  setOpaque(false);
  titleLabel_->setFont(Font::systemFontOfSize(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  imageView_->setContentMode(ContentMode::Center);
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  // An exact match on the whole set of state bits wins. A disabled button that has only a normal
  // entry drops through to that entry, and nullopt comes back only when the normal entry is
  // missing as well.
  if (auto it = m.find(state); it != m.end()) return it->second;
  // Highlighted while selected falls back to selected, then to normal.
  if (state & ControlStateSelected)
    if (auto it = m.find(ControlStateSelected); it != m.end()) return it->second;
  if (auto it = m.find(ControlStateNormal); it != m.end()) return it->second;
  return std::nullopt;
}

// An absent title removes the entry, so the state falls back through lookup(). An empty string is
// stored instead and stops the fallback, which gives that state no title.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title) titles_[state] = std::move(*title);
  else titles_.erase(state);
  underlined_.erase(state);
  refresh();
}

void Button::setUnderlinedTitle(std::string title, unsigned state) {
  titles_[state] = std::move(title);
  underlined_[state] = true;
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color) titleColors_[state] = *color;
  else titleColors_.erase(state);
  refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

// A null image removes the entry rather than storing null, which keeps the fallback in lookup()
// working.
void Button::setImage(ImagePtr image, unsigned state) {
  if (image) images_[state] = std::move(image);
  else images_.erase(state);
  refresh();
}

ImagePtr Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
  if (image) backgrounds_[state] = std::move(image);
  else backgrounds_.erase(state);
  refresh();
}

ImagePtr Button::backgroundImageForState(unsigned state) const { return lookup(backgrounds_, state).value_or(nullptr); }

std::string Button::currentTitle() const { return titleForState(state()).value_or(""); }

// An explicit colour comes first, and one set for normal also covers disabled and highlighted
// through the fallback. The grey and the dimmed tint apply only to a system button for which no
// colour resolves.
Color Button::currentTitleColor() const {
  if (auto c = titleColorForState(state())) return *c;
  if (type_ == ButtonType::System) {
    if (!isEnabled()) return Color::white(0.56, 1);
    Color tint = tintColor();
    return isHighlighted() ? tint.withAlphaComponent(0.2) : tint;
  }
  return Color::whiteColor();
}

ImagePtr Button::currentImage() const { return imageForState(state()); }
ImagePtr Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::stateDidChange() { refresh(); }

bool Button::fadesImages() const { return !isEnabled() && adjustsImageWhenDisabled_; }

void Button::refresh() {
  // The flag is set before the views are added, so a refresh() reached again from addSubview()
  // would not add them twice.
  if (!subviewsAdded_) {
    // The image sits below the title.
    subviewsAdded_ = true;
    addSubview(imageView_);
    addSubview(titleLabel_);
  }
  unsigned s = state();
  titleLabel_->setText(currentTitle());
  // The underline is resolved apart from the title, so it is applied only when a title resolves
  // too.
  auto u = lookup(underlined_, s);
  titleLabel_->setUnderlined(u.value_or(false) && titleForState(s).has_value());
  titleLabel_->setTextColor(currentTitleColor());
  imageView_->setImage(currentImage());
  imageView_->setAlpha(fadesImages() ? kDisabledImageAlpha : 1);
  setNeedsLayout();
  setNeedsDisplay();
}

// The offered size is ignored. A 20 by 20 image, a 60 by 18 title and content insets of 10 on each
// side give 100 by 40. Title and image insets do not count here.
Size Button::sizeThatFits(Size) const {
  if (type_ == ButtonType::ContactAdd) return {22, 22};
  Size img = currentImage() ? currentImage()->size() : Size{};
  Size title = currentTitle().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
  double w = img.width + title.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(img.height, title.height) + contentInsets_.top + contentInsets_.bottom;
  if (auto bg = currentBackgroundImage()) {
    w = std::max(w, bg->size().width);
    h = std::max(h, bg->size().height);
  }
  if (type_ == ButtonType::System && h < 30 && !currentTitle().empty()) h = 30;
  return {w, h};
}

void Button::layoutSubviews() {
  if (!subviewsAdded_) refresh();
  Rect content = insetRect(bounds(), contentInsets_);
  ImagePtr img = currentImage();
  Size is = img ? img->size() : Size{};
  bool hasTitle = !currentTitle().empty();
  Size ts;
  if (hasTitle && titleLabel_->numberOfLines() != 1) {
    // A title of several lines wraps within the room beside the image, as
    // high as the content allows (where it shrinks if it may).
    const double room = content.width() - is.width - titleInsets_.left - titleInsets_.right;
    // The width is kept at 1 or more because 0 is what the single-line measurement passes for a
    // title without a width limit.
    ts = titleLabel_->sizeThatFits({std::max(1.0, room), 0});
    ts.height = std::min(ts.height, std::max(0.0, content.height() - titleInsets_.top - titleInsets_.bottom));
  } else if (hasTitle) {
    ts = titleLabel_->sizeThatFits({0, 0});
  }
  // Image and title side by side, the title shrinking to what is left.
  ts.width = std::min(ts.width, std::max(0.0, content.width() - is.width));
  double total = is.width + ts.width;
  double x;
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left: x = content.x(); break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    // Fill lands here too; without an image its title is widened to the whole content below.
    default: x = content.midX() - total / 2; break;
  }
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top: return content.y();
      case ContentVerticalAlignment::Bottom: return content.maxY() - h;
      default: return content.midY() - h / 2;
    }
  };
  Rect imageRect(x, yFor(is.height), is.width, is.height);
  Rect titleRect(x + is.width, yFor(ts.height), ts.width, ts.height);
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill && !img)
    titleRect = {content.x(), titleRect.y(), content.width(), ts.height};
  // Insets act after placement, so a left inset of 10 with a right inset of -10 moves a part by 10
  // and keeps its width.
  imageRect = insetRect(imageRect, imageInsets_);
  titleRect = insetRect(titleRect, titleInsets_);
  // An inset moves the title; it narrows it only where the button has no room left.
  if (hasTitle && titleRect.width() < ts.width) {
    // In content from 0 to 100, a title 40 wide starts at 30. A left inset of 10 makes that 40
    // with a width of 30, and the 60 left up to the edge lets it return to 40.
    titleRect.size.width = std::min(ts.width, std::max(titleRect.width(), content.maxX() - titleRect.x()));
    // Still cut though the insets leave room: the whole title, centred in
    // that room as the platform does.
    Rect room = insetRect(content, titleInsets_);
    // A title 80 wide with a left inset of 20 starts at 30 and gets only 70. The room from 20 to
    // 100 holds all 80, so it moves back to 20.
    if (titleRect.width() < ts.width && room.width() >= ts.width &&
        contentHorizontalAlignment() == ContentHorizontalAlignment::Center)
      titleRect = {room.midX() - ts.width / 2, titleRect.y(), ts.width, titleRect.height()};
  }
  imageView_->setFrame(imageRect);
  imageView_->setHidden(!img);
  titleLabel_->setFrame(titleRect);
  titleLabel_->setHidden(!hasTitle);
}

void Button::drawRect(Canvas& canvas, const Rect& b) {
  if (auto bg = currentBackgroundImage()) canvas.drawImage(*bg, b, fadesImages() ? kDisabledImageAlpha : 1);
  if (type_ == ButtonType::ContactAdd) {
    // A 22-point circle with a plus, centred.
    const Point c{b.midX(), b.midY()};
    Color tint = isEnabled() ? tintColor() : Color::white(0.56, 1);
    if (isHighlighted()) tint = tint.withAlphaComponent(0.2);
    // The stroke straddles the path, so a radius of 10.5 plus half the line width reaches 11,
    // filling the 22 points that sizeThatFits() reports.
    Path circle = Path::ovalInRect({c.x - 10.5, c.y - 10.5, 21, 21});
    circle.setLineWidth(1);
    canvas.strokePath(circle, tint);
    Path plus;
    plus.moveTo({c.x - 5.5, c.y});
    plus.lineTo({c.x + 5.5, c.y});
    plus.moveTo({c.x, c.y - 5.5});
    plus.lineTo({c.x, c.y + 5.5});
    plus.setLineWidth(1.5);
    canvas.strokePath(plus, tint);
  }
}

}  // namespace kit
