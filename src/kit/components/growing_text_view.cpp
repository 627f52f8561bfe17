/*
 * Wraps an inner TextView and resizes this view to fit its text. Typing and setText both end in
 * textViewDidChange, which runs refreshHeight: it measures the text, clamps the result between two
 * cached heights, adds the vertical insets, and changes the frame between the delegate's will and
 * did calls. updateBounds recomputes the cached heights whenever the font, the line limits or the
 * inner width change. Attaching takes shared_from_this, so the view must be owned by a shared_ptr
 * before it gets text, focus or a superview.
 */
#include "kit/components/growing_text_view.h"

#include <algorithm>
#include <cmath>

namespace kit {

// minHeight_ and maxHeight_ stay 0 until updateBounds first runs.
GrowingTextView::GrowingTextView(const Rect& frame) : View(frame) {
  inner_ = std::make_shared<TextView>(Rect{0, 0, frame.width(), frame.height()});
  inner_->setScrollEnabled(false);
  inner_->setShowsHorizontalScrollIndicator(false);
  inner_->setBackgroundColor(Color::clearColor());
  inner_->setFont(Font::systemFontOfSize(13));
  setBackgroundColor(Color::whiteColor());
}

GrowingTextView::~GrowingTextView() = default;

// A view cannot hand itself out while it is being made: the inner view joins
// (and takes this view as its delegate) on first use.
void GrowingTextView::attachInner() {
  // The inner view's superview doubles as the "already attached" flag, so repeated calls cost
  // nothing.
  if (inner_->superview()) return;
  addSubview(inner_);
  inner_->setDelegate(std::dynamic_pointer_cast<TextViewDelegate>(shared_from_this()));
  updateBounds();
}

const std::shared_ptr<TextView>& GrowingTextView::internalTextView() {
  attachInner();
  return inner_;
}

void GrowingTextView::didMoveToSuperview() {
  View::didMoveToSuperview();
  attachInner();
}

// Measures a throwaway text view holding that many short lines, so 3 gives "|W|\n|W|\n|W|". The
// probe copies the inner view's font, container inset and width, which makes its height comparable
// with that of the real text.
double GrowingTextView::heightForLines(int lines) {
  std::string sample = "|W|";
  for (int i = 1; i < lines; ++i) sample += "\n|W|";
  TextView probe(Rect{0, 0, inner_->bounds().width(), 1});
  probe.setFont(inner_->font());
  probe.setTextContainerInset(inner_->textContainerInset());
  probe.setText(sample);
  return probe.sizeThatFits({probe.bounds().width(), 0}).height;
}

void GrowingTextView::updateBounds() {
  minHeight_ = heightForLines(std::max(1, minLines_));
  // A minimum above the maximum wins: 5 and 3 make both heights those of five lines.
  maxHeight_ = heightForLines(std::max(minLines_, maxLines_));
}

void GrowingTextView::setMinNumberOfLines(int lines) {
  minLines_ = std::max(1, lines);
  updateBounds();
}

void GrowingTextView::setMaxNumberOfLines(int lines) {
  maxLines_ = std::max(1, lines);
  updateBounds();
}

Font GrowingTextView::font() const { return inner_->font(); }

void GrowingTextView::setFont(const Font& font) {
  inner_->setFont(font);
  updateBounds();
}

void GrowingTextView::setContentInset(EdgeInsets inset) {
  contentInset_ = inset;
  layoutSubviews();
}

void GrowingTextView::setScrollable(bool s) {
  scrollable_ = s;
  // Passing false does not stop the scrolling while the text is taller than maxHeight_.
  inner_->setScrollEnabled(s || needsScrolling());
}

bool GrowingTextView::needsScrolling() const {
  return inner_->sizeThatFits({inner_->bounds().width(), 0}).height > maxHeight_;
}

std::string GrowingTextView::text() const { return inner_->text(); }

void GrowingTextView::setText(std::string text) {
  attachInner();
  inner_->setText(std::move(text));
  // Called directly so that the height is settled before the delegate hears of the new text.
  textViewDidChange(*inner_);
}

void GrowingTextView::setTextColor(const Color& color) { inner_->setTextColor(color); }
Color GrowingTextView::textColor() const { return inner_->textColor(); }
bool GrowingTextView::isEditable() const { return inner_->isEditable(); }
void GrowingTextView::setEditable(bool editable) { inner_->setEditable(editable); }

bool GrowingTextView::canBecomeFirstResponder() const { return inner_->canBecomeFirstResponder(); }

bool GrowingTextView::becomeFirstResponder() {
  attachInner();
  return inner_->becomeFirstResponder();
}

bool GrowingTextView::resignFirstResponder() { return inner_->resignFirstResponder(); }

double GrowingTextView::fittingInnerHeight() {
  double measured = inner_->sizeThatFits({inner_->bounds().width(), 0}).height;
  // An empty input takes the minimum height, whatever the inner view measures.
  if (inner_->text().empty()) measured = minHeight_;
  // std::clamp requires its upper limit not to be below the lower one.
  return std::clamp(measured, minHeight_, std::max(minHeight_, maxHeight_));
}

void GrowingTextView::refreshHeight() {
  attachInner();
  const double innerHeight = fittingInnerHeight();
  const double height = innerHeight + contentInset_.top + contentInset_.bottom;
  const bool atMaximum = needsScrolling();
  inner_->setScrollEnabled(atMaximum);
  if (std::abs(frame().height() - height) > 1e-9) {
    // Keeps this view alive should the delegate drop its last owner during a callback.
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) d->growingTextViewWillChangeHeight(*this, static_cast<float>(height));
    Rect f = frame();
    f.size.height = height;
    setFrame(f);
    // Lays the inner view out at once, as the scroll offset below reads its new height.
    layoutSubviews();
    if (auto d = delegate_.lock()) d->growingTextViewDidChangeHeight(*this, static_cast<float>(height));
  }
  if (atMaximum) {
    // Past the maximum the caret's end of the text stays in sight.
    Point end{0, std::max(0.0, inner_->contentSize().height - inner_->bounds().height())};
    // With content 80 high in a view of 60, the offset is 20.
    inner_->setContentOffset(end);
  }
}

void GrowingTextView::layoutSubviews() {
  const Rect b = bounds();
  const double oldWidth = inner_->bounds().width();
  inner_->setFrame({contentInset_.left, contentInset_.top,
                    std::max(0.0, b.width() - contentInset_.left - contentInset_.right),
                    std::max(0.0, b.height() - contentInset_.top - contentInset_.bottom)});
  // Lines wrap by width: the bounds follow a new width.
  if (inner_->bounds().width() != oldWidth) updateBounds();
}

bool GrowingTextView::textViewShouldBeginEditing(TextView&) {
  auto d = delegate_.lock();
  // Without a delegate, editing may begin.
  return !d || d->growingTextViewShouldBeginEditing(*this);
}

void GrowingTextView::textViewDidBeginEditing(TextView&) {
  if (auto d = delegate_.lock()) d->growingTextViewDidBeginEditing(*this);
}

void GrowingTextView::textViewDidEndEditing(TextView&) {
  if (auto d = delegate_.lock()) d->growingTextViewDidEndEditing(*this);
}

void GrowingTextView::textViewDidChange(TextView&) {
  auto self = shared_from_this();
  refreshHeight();
  if (auto d = delegate_.lock()) d->growingTextViewDidChange(*this);
}

}  // namespace kit
