#pragma once
// A one-line text field: text and placeholder, font, alignments, border
// style and background image, left and right views, clear button, keyboard
// and return-key types, secure entry, a delegate that may refuse edits,
// return and editing, the editing control events and the text notifications.
#include <memory>
#include <optional>
#include <string>

#include "kit/graphics/font.h"
#include "kit/graphics/image.h"
#include "kit/graphics/text.h"
#include "kit/views/control.h"
#include "kit/views/text_input.h"

namespace kit {

class Button;
class GestureRecognizer;
class TextField;

inline constexpr const char* TextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* TextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
// When the left, right or clear view shows.
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // `range` is in UTF-16 units of the current text.
  virtual bool textFieldShouldChangeCharactersInRange(TextField&, Range range, const std::string& replacement) {
    (void)range, (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, public TextInput {
 public:
  explicit TextField(const Rect& frame = {});
  ~TextField() override;

  std::string text() const override { return TextInput::text(); }
  // Sets the text as the owner (no delegate, no change notification).
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
  }
  Font font() const { return font_; }
  void setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
  }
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
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  ImagePtr background() const { return background_; }
  void setBackground(ImagePtr image) {
    background_ = std::move(image);
    setNeedsDisplay();
  }
  ImagePtr disabledBackground() const { return disabledBackground_; }
  void setDisabledBackground(ImagePtr image) {
    disabledBackground_ = std::move(image);
    setNeedsDisplay();
  }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSize_ = a;
    setNeedsDisplay();
  }
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double s) {
    minimumFontSize_ = std::max(0.0, s);
    setNeedsDisplay();
  }
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }

  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode m) {
    leftViewMode_ = m;
    setNeedsLayout();
  }
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> v);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode m) {
    rightViewMode_ = m;
    setNeedsLayout();
  }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m) {
    clearButtonMode_ = m;
    setNeedsLayout();
  }
  // The clear button (shown per its mode while there is text).
  const std::shared_ptr<Button>& clearButton() const { return clearButton_; }
  // Taps the clear button: empties the text unless the delegate refuses.
  void clearText();

  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return editing_; }

  // A line break is the return key: the delegate is asked, and the
  // did-end-on-exit actions run (which commonly resign the field).
  void insertText(const std::string& text) override;

  // Rectangles in the bounds, as the field places its parts.
  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
  virtual Rect leftViewRectForBounds(const Rect& bounds) const;
  virtual Rect rightViewRectForBounds(const Rect& bounds) const;
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;

  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void touchesEnded(const Touches& touches) override;

  void didMoveToSuperview() override;
  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  Size sizeThatFits(Size size) const override;

  View& inputOwnerView() override { return *this; }

 protected:
  bool shouldChangeText(Range range, const std::string& replacement) override;
  void textDidChangeByEditing() override;

 private:
  bool shows(TextFieldViewMode mode) const;
  double drawnFontSize(const Rect& textRect) const;

  std::string placeholder_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  ImagePtr background_, disabledBackground_;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  bool clearsOnBeginEditing_ = false;
  std::shared_ptr<View> leftView_, rightView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  std::shared_ptr<Button> clearButton_;
  std::shared_ptr<GestureRecognizer> menuPress_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace kit
