#pragma once
// What the editable text views share: the input mode and its primary
// language, keyboard and return-key types, UTF-16 ranges and positions,
// marked (still composing) text, the replaceable input and accessory views,
// and the edit menu an input may refuse.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"

namespace kit {

class View;

enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };

// A run of UTF-16 units.
struct Range {
  size_t location = 0, length = 0;
  size_t end() const { return location + length; }
  friend bool operator==(const Range&, const Range&) = default;
};

// A place in an input's text, as a UTF-16 offset from its start.
struct TextPosition {
  size_t offset = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
struct TextRange {
  TextPosition start, end;
  bool isEmpty() const { return start.offset == end.offset; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The keyboard's input mode; its primary language is a BCP 47 tag such as
// "en-US" or "zh-Hans".
class TextInputMode : public Object {
 public:
  explicit TextInputMode(std::string primaryLanguage) : primaryLanguage_(std::move(primaryLanguage)) {}
  const std::string& primaryLanguage() const { return primaryLanguage_; }
  // The mode the keyboard is in now.
  static std::shared_ptr<TextInputMode> currentInputMode();

 private:
  std::string primaryLanguage_;
};

enum class EditAction { Cut, Copy, Paste, Select, SelectAll, Delete };

// The edit menu (cut, copy, paste, select) shown over an input on a long
// press; it offers only the actions the input answers yes for, and does not
// show when it answers no for all of them.
class MenuController : public Object {
 public:
  static std::shared_ptr<MenuController> sharedMenuController();
  bool isMenuVisible() const { return visible_; }
  void setMenuVisible(bool visible);
  const std::vector<EditAction>& visibleActions() const { return actions_; }
  Rect targetRect() const { return target_; }

 private:
  friend class TextInput;
  bool visible_ = false;
  std::vector<EditAction> actions_;
  Rect target_;
};

// The editing engine behind TextField and TextView: text with a selection
// and an optional marked range, all in UTF-16 units. Every change asks the
// owner first (its delegate's should-change) and tells it afterwards.
// The tint (caret and selection) every new text field and text view starts with.
struct TextInputAppearance {
  std::optional<Color> tintColor;
};
TextInputAppearance& textInputAppearance();

class TextInput {
 public:
  virtual ~TextInput();

  virtual std::string text() const { return text_; }

  // Typing or pasting at the selection (replacing marked text if any).
  virtual void insertText(const std::string& text);
  // The backspace key: the marked text's last unit, else the selection,
  // else the character before the caret.
  void deleteBackward();
  bool hasText() const { return !text_.empty(); }

  // Input-method composition: the marked text replaces the current marked
  // range (or the selection) and stays marked until unmarkText commits it.
  void setMarkedText(const std::string& marked, Range selectedRange = {SIZE_MAX, 0});
  void unmarkText();
  std::optional<TextRange> markedTextRange() const;
  std::optional<TextPosition> positionFromPosition(TextPosition position, long offset) const;
  TextPosition beginningOfDocument() const { return {0}; }
  Range selectedRange() const { return selection_; }
  void setSelectedRange(Range r);

  std::shared_ptr<TextInputMode> textInputMode() const { return TextInputMode::currentInputMode(); }

  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  // The return key does nothing while the text is empty.
  bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
  void setEnablesReturnKeyAutomatically(bool e) { enablesReturnKey_ = e; }
  bool isReturnKeyEnabled() const { return !enablesReturnKey_ || hasText(); }
  // A hint for the keyboard; typing here capitalises nothing itself.
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType t) { autocapitalization_ = t; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);

  // Shown in place of the keyboard and above it while this input is first
  // responder. Subclasses may answer views of their own.
  virtual std::shared_ptr<View> inputView() const { return inputView_; }
  void setInputView(std::shared_ptr<View> v) { inputView_ = std::move(v); }
  virtual std::shared_ptr<View> inputAccessoryView() const { return accessoryView_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessoryView_ = std::move(v); }
  // Puts changed input and accessory views on screen while first responder.
  void reloadInputViews();

  // Whether the edit menu may offer an action now.
  virtual bool canPerformAction(EditAction action, Object* sender) const;
  // A long press: the menu with the actions allowed now; false when none.
  bool showEditMenu();

  // The view this engine belongs to.
  virtual View& inputOwnerView() = 0;

 protected:
  // The text as set by the owner (no delegate, no change notification).
  void replaceAllText(std::string text);
  // Asks whether `range` may become `replacement`.
  virtual bool shouldChangeText(Range range, const std::string& replacement) = 0;
  // After every change of the text by editing.
  virtual void textDidChangeByEditing() = 0;
  virtual void selectionDidChange() {}
  // The text as shown (bullets for secure entry).
  std::string displayText() const;
  bool editingChange(Range range, const std::string& replacement, std::optional<Range> marked, Range selectionAfter);
  const std::optional<Range>& markedRange() const { return marked_; }

  // First-responder hooks for the keyboard and the edit menu.
  void inputBecameFirstResponder();
  void inputResignedFirstResponder();

 private:
  std::string text_;
  Range selection_;
  std::optional<Range> marked_;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  bool enablesReturnKey_ = false;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
  bool secure_ = false;
  std::shared_ptr<View> inputView_, accessoryView_;
};

}  // namespace kit
