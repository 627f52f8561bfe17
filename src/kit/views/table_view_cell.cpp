/*
 * Builds a table cell from a content view holding labels and an image, with optional backgrounds,
 * a selection fill, an accessory and a delete button around it. Parts are created on first request
 * and join the view tree only once a shared pointer owns the cell, which is why accessors and
 * layout go through the same attaching step. Setters store state and ask for layout; layout then
 * derives frames from the bounds. Selection and highlight changes meet in one routine that places
 * or removes the fill. Drawing takes the content view's frame as its reference, so it relies on
 * layout having run.
 */
#include "kit/views/table_view_cell.h"

#include <cmath>

#include "kit/graphics/canvas.h"

namespace kit {

// No shared pointer owns the cell while it is being constructed, so the content view is created
// here but inserted later by attach().
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect{0, 0, 320, 44})) {
  setBackgroundColor(Color::whiteColor());
  // Clear and not opaque, so that the background and the selection fill beneath it show through.
  contentView_->setBackgroundColor(Color::clearColor());
  contentView_->setOpaque(false);
}

TableViewCell::TableViewCell(const Rect& frame) : TableViewCell() { setFrame(frame); }

TableViewCell::~TableViewCell() = default;

// Does nothing once the content view is in place or while no shared pointer owns the cell, so it
// can be called repeatedly.
void TableViewCell::attach() {
  if (contentView_->superview().get() == this || weak_from_this().expired()) return;
  // Backgrounds lie below the content view.
  insertSubview(contentView_, subviews().size());
  // Catches up on a background set before the cell had an owner; index 0 puts it beneath the
  // content view just added.
  if (backgroundView_ && !backgroundView_->superview()) insertSubview(backgroundView_, 0);
}

const std::shared_ptr<View>& TableViewCell::contentView() {
  attach();
  return contentView_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFontOfSize(style_ == TableViewCellStyle::Value2 ? 12 : 17));
    contentView()->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  // Callers must expect nullptr here: the default style has no detail label.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    bool side = style_ == TableViewCellStyle::Value1;
    detailTextLabel_->setFont(Font::systemFontOfSize(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
    if (side) {
      detailTextLabel_->setTextColor(Color::white(0.56));
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
    }
    contentView()->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView()->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

// The accessory is a child of the cell, not of the content view, so layout has to shift it
// separately when the delete button shows.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_ && !weak_from_this().expired()) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  showSelection();
}

// Labels, image and accessory keep what they held, so whoever refills a reused cell must set or
// clear them.
void TableViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
}

void TableViewCell::showDeleteConfirmation(std::function<void()> tapped) {
  // While a button is showing, a second call changes nothing and the first callback stays in
  // force.
  if (deleteButton_) return;
  deleteButton_ = Button::buttonWithType(ButtonType::Custom);
  deleteButton_->setTitle("删除");
  deleteButton_->setTitleColor(Color::whiteColor());
  deleteButton_->setBackgroundColor(Color::rgba(1, 59 / 255.0, 48 / 255.0));
  deleteButton_->titleLabel()->setFont(Font::systemFontOfSize(17));
  deleteButton_->addTarget(
      {}, [tapped = std::move(tapped)](Control&) { tapped(); }, ControlEventTouchUpInside);
  addSubview(deleteButton_);
  setNeedsLayout();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  // Dropping the button lets a later show build a new one with its own callback, and brings the
  // layout shift back to 0.
  deleteButton_.reset();
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  showSelection();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  showSelection();
}

// Selected and highlighted share one look: the fill goes only when both are off, or when the
// selection style is None.
void TableViewCell::showSelection() {
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (textLabel_) textLabel_->setHighlighted(on);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
  std::shared_ptr<View> fill = selectedBackgroundView_;
  if (!fill) {
    if (!selectionFill_) selectionFill_ = std::make_shared<View>();
    selectionFill_->setBackgroundColor(
        selectionStyle_ == TableViewCellSelectionStyle::Blue ? Color::rgba(0, 122 / 255.0, 1) : Color::white(0.85));
    fill = selectionFill_;
  } else if (selectionFill_) {
    // A custom view has taken over, so the plain fill must leave the tree or both could show.
    selectionFill_->removeFromSuperview();
  }
  // Without an owner nothing is inserted; the flags are kept, and the fill appears at the next
  // call made once the cell is owned.
  if (on && !weak_from_this().expired()) {
    if (fill->superview().get() != this) {
      // Over the background, under the content.
      attach();
      insertSubviewBelow(fill, contentView_);
    }
    fill->setFrame(bounds());
  } else {
    fill->removeFromSuperview();
  }
}

void TableViewCell::layoutSubviews() {
  attach();
  Rect b = bounds();
  double accessory = 0;
  if (accessoryView_) {
    Size s = accessoryView_->frame().size;
    accessoryView_->setFrame({b.maxX() - 15 - s.width, b.midY() - s.height / 2, s.width, s.height});
    // The content ends where the accessory begins: in a 320 wide cell, a 20 wide accessory sits at
    // x 285 and the content is 285 wide.
    accessory = s.width + 15;
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    accessory = kAccessoryWidth;
  }
  // A delete button pushes the content (and the accessory) aside.
  double shift = 0;
  if (deleteButton_) {
    // A title 34.2 wide gives 35 + 30 = 65, so in a 320 wide cell the button starts at x 255.
    shift = std::ceil(deleteButton_->titleLabel()->sizeThatFits({0, 0}).width) + 30;
    deleteButton_->setFrame({b.maxX() - shift, 0, shift, b.height()});
    bringSubviewToFront(deleteButton_);
  }
  // The content slides left at unchanged width, so its labels are moved rather than squeezed.
  contentView_->setFrame({-shift, 0, b.width() - accessory, b.height()});
  // The frame was set afresh from the bounds above, so repeated layouts do not add up the shift.
  if (accessoryView_) accessoryView_->setFrame(accessoryView_->frame().offsetBy(-shift, 0));
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectionFill_ && selectionFill_->superview()) selectionFill_->setFrame(b);
  if (selectedBackgroundView_ && selectedBackgroundView_->superview()) selectedBackgroundView_->setFrame(b);

  Rect c = contentView_->bounds();
  double x = 15 + indentationLevel_ * indentationWidth_;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    imageView_->setFrame({x, c.midY() - s.height / 2, s.width, s.height});
    x += s.width + 15;
  }
  // With an accessory the content view already stops short of it; otherwise a margin of 15 is
  // kept. At width 320 without accessory, image or indentation, x is 15, right is 305 and w is
  // 290.
  double right = c.maxX() - (accessory > 0 ? 0 : 15);
  // Deep indentation or a wide image can push x past the right edge; the width then stays at 0.
  double w = std::max(0.0, right - x);
  auto fit = [](const std::shared_ptr<Label>& l) { return l ? l->sizeThatFits({0, 0}) : Size{}; };
  Size ts = fit(textLabel_), ds = fit(detailTextLabel_);
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
      break;
    case TableViewCellStyle::Value1: {
      // The detail text gets its width first and the title takes the rest less a gap of 6: with w
      // 290 and a detail of 60, the title gets 224.
      double dw = std::min(ds.width, w);
      if (detailTextLabel_) detailTextLabel_->setFrame({right - dw, 0, dw, c.height()});
      if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, w - dw - 6), c.height()});
      break;
    }
    case TableViewCellStyle::Value2:
      // The title column is fixed at 67; a gap of 6 puts the detail at x + 73.
      if (textLabel_) textLabel_->setFrame({x, 0, 67, c.height()});
      if (detailTextLabel_) detailTextLabel_->setFrame({x + 73, 0, std::max(0.0, w - 73), c.height()});
      break;
    case TableViewCellStyle::Subtitle: {
      // Both lines are centred as one block: heights 21 and 15 in a 44 high cell give top 4, with
      // the detail at 25.
      double top = c.midY() - (ts.height + ds.height) / 2;
      if (textLabel_) textLabel_->setFrame({x, top, w, ts.height});
      if (detailTextLabel_) detailTextLabel_->setFrame({x, top + ts.height, w, ds.height});
      break;
    }
  }
}

void TableViewCell::drawRect(Canvas& canvas, const Rect& b) {
  if (separatorColor_)
    canvas.fillRect({b.x() + separatorInset_, b.maxY() - 0.5, b.width() - separatorInset_ - separatorInsetRight_, 0.5},
                    *separatorColor_);
  // A custom accessory view replaces the drawn one; the separator above is drawn either way.
  if (accessoryView_) return;
  Color grey = Color::white(0.78);
  Color tint = tintColor();
  // Measured from the content's right edge, so the drawn accessory follows it when the delete
  // button opens: at width 320, cx is 305, or 240 with a shift of 65.
  double cx = contentView_->frame().maxX() + kAccessoryWidth - 15, cy = b.midY();
  auto chevron = [&](double x) {
    Path p;
    p.moveTo({x - 8, cy - 6.5});
    p.lineTo({x - 1.5, cy});
    p.lineTo({x - 8, cy + 6.5});
    p.setLineWidth(2);
    canvas.strokePath(p, grey);
  };
  // Here x is the ring's right edge; the two bars forming the "i" are centred on x - 11.
  auto info = [&](double x) {
    Path ring = Path::ovalInRect({x - 22, cy - 11, 22, 22});
    ring.setLineWidth(1);
    canvas.strokePath(ring, tint);
    canvas.fillRect({x - 12, cy - 2, 2, 8}, tint);
    canvas.fillRect({x - 12, cy - 6, 2, 2}, tint);
  };
  switch (accessoryType_) {
    case TableViewCellAccessoryType::DisclosureIndicator: chevron(cx); break;
    case TableViewCellAccessoryType::Checkmark: {
      Path p;
      p.moveTo({cx - 14, cy});
      p.lineTo({cx - 9, cy + 5});
      p.lineTo({cx, cy - 6});
      p.setLineWidth(2);
      canvas.strokePath(p, tint);
      break;
    }
    case TableViewCellAccessoryType::DetailButton: info(cx); break;
    case TableViewCellAccessoryType::DetailDisclosureButton:
      chevron(cx);
      // The ring ends at cx - 12, leaving 4 points before the chevron's path starts at cx - 8.
      info(cx - 12);
      break;
    case TableViewCellAccessoryType::None: break;
  }
}

}  // namespace kit
