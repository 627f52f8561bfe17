#pragma once
// A multi-line, scrolling text view: text wrapped to its width inside a text
// container inset, optionally editable, with a delegate that may refuse
// edits, the text notifications, and a size that fits its text.
#include <memory>
#include <string>

#include "kit/graphics/font.h"
#include "kit/graphics/text.h"
#include "kit/views/scroll_view.h"
#include "kit/views/text_input.h"

namespace kit {

class TextView;

inline constexpr const char* TextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textViewShouldChangeTextInRange(TextView&, Range range, const std::string& replacement) {
    (void)range, (void)replacement;
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView, public TextInput {
 public:
  explicit TextView(const Rect& frame = {});
  ~TextView() override;

  std::string text() const override { return TextInput::text(); }
  // Sets the text as the owner (no delegate, no change notification).
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
  }
  bool isEditable() const { return editable_; }
  void setEditable(bool e);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  EdgeInsets textContainerInset() const { return containerInset_; }
  void setTextContainerInset(EdgeInsets e);
  // Space inside the container on each side of every line.
  static constexpr double kLineFragmentPadding = 5;

  void setDelegate(std::weak_ptr<TextViewDelegate> d);
  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return isFirstResponder(); }

  // The size the text needs within the given width (the view's width when
  // 0): the widest line's width, never more than given, and every line's height.
  Size sizeThatFits(Size size) const override;

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void touchesBegan(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

  View& inputOwnerView() override { return *this; }

 protected:
  bool shouldChangeText(Range range, const std::string& replacement) override;
  void textDidChangeByEditing() override;
  void selectionDidChange() override;

 private:
  TextStyle style() const;
  Size textSize(double width) const;
  void updateContentSize();

  Font font_ = Font::systemFontOfSize(12);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true, selectable_ = true;
  EdgeInsets containerInset_{8, 0, 8, 0};
  std::weak_ptr<TextViewDelegate> delegate_;
};

using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace kit
