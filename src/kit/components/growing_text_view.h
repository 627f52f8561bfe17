#pragma once
// A multi-line text input that grows with its text between a minimum and a
// maximum number of lines. It wraps an inner text view laid inside its
// bounds by the content inset; past the maximum the inner view scrolls. The
// delegate hears of every text change and, before the input changes its
// height, of the new height (the input's whole height).
#include <memory>
#include <string>

#include "kit/graphics/font.h"
#include "kit/views/text_view.h"
#include "kit/views/view.h"

namespace kit {

class GrowingTextView;

class GrowingTextViewDelegate {
 public:
  virtual ~GrowingTextViewDelegate() = default;
  virtual bool growingTextViewShouldBeginEditing(GrowingTextView&) { return true; }
  virtual void growingTextViewDidBeginEditing(GrowingTextView&) {}
  virtual void growingTextViewDidEndEditing(GrowingTextView&) {}
  virtual void growingTextViewDidChange(GrowingTextView&) {}
  virtual void growingTextViewWillChangeHeight(GrowingTextView&, float height) { (void)height; }
  virtual void growingTextViewDidChangeHeight(GrowingTextView&, float height) { (void)height; }
};

class GrowingTextView : public View, public TextViewDelegate {
 public:
  explicit GrowingTextView(const Rect& frame = {});
  ~GrowingTextView() override;

  const std::shared_ptr<TextView>& internalTextView();

  int minNumberOfLines() const { return minLines_; }
  void setMinNumberOfLines(int lines);
  int maxNumberOfLines() const { return maxLines_; }
  void setMaxNumberOfLines(int lines);
  // Heights of the inner view for the minimum and maximum number of lines.
  double minHeight() const { return minHeight_; }
  double maxHeight() const { return maxHeight_; }

  Font font() const;
  void setFont(const Font& font);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets inset);
  // Whether the inner view scrolls until the text next changes; from then on
  // it scrolls exactly while the text needs more than the maximum, so the
  // caret's end of a long text stays reachable.
  bool isScrollable() const { return scrollable_; }
  void setScrollable(bool s);

  std::string text() const;
  // Sets the text as typing would end: the height follows and the delegate
  // hears of the change.
  void setText(std::string text);
  void setTextColor(const Color& color);
  Color textColor() const;
  bool isEditable() const;
  void setEditable(bool editable);

  void setDelegate(std::weak_ptr<GrowingTextViewDelegate> d) { delegate_ = std::move(d); }

  bool canBecomeFirstResponder() const override;
  // Passed to the inner view.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isEditing() const { return inner_->isFirstResponder(); }

  // Height of the inner view for the current text, within the two bounds.
  double fittingInnerHeight();
  void refreshHeight();

  void layoutSubviews() override;
  void didMoveToSuperview() override;

  // TextViewDelegate (the inner view's).
  bool textViewShouldBeginEditing(TextView&) override;
  void textViewDidBeginEditing(TextView&) override;
  void textViewDidEndEditing(TextView&) override;
  void textViewDidChange(TextView&) override;

 private:
  void attachInner();
  double heightForLines(int lines);
  bool needsScrolling() const;
  void updateBounds();

  std::shared_ptr<TextView> inner_;
  int minLines_ = 1, maxLines_ = 3;
  double minHeight_ = 0, maxHeight_ = 0;
  EdgeInsets contentInset_;
  bool scrollable_ = true;
  std::weak_ptr<GrowingTextViewDelegate> delegate_;
};

}  // namespace kit
