/*
 * Holds the editing state behind a text view: UTF-8 text, a selection and an optional marked
 * range, with ranges counted in UTF-16 units. Inserting, deleting and marking all go through
 * editingChange, which asks shouldChangeText, updates the state and then calls the change hooks.
 * replaceAllText is the owner's way in and calls none of them. The owner's responder changes are
 * passed on to the shared keyboard, and one shared menu serves all inputs.
 */
#include "kit/views/text_input.h"

#include <algorithm>

#include "kit/foundation/shared.h"
#include "kit/foundation/text.h"
#include "kit/views/keyboard.h"
#include "kit/views/view.h"

namespace kit {

TextInputAppearance& textInputAppearance() { return *SharedInstance<TextInputAppearance>::get(); }

namespace {

// UTF-16 units of the character that ends at `offset`.
size_t unitsBefore(const std::string& text, size_t offset) {
  std::string head = utf16Substring(text, 0, offset);
  if (head.empty()) return 0;
  // Walks back over UTF-8 continuation bytes to the lead byte of the last character.
  size_t i = head.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(head[i]) & 0xC0) == 0x80) --i;
  size_t at = i;
  char32_t c = decodeUtf8(head, at);
  // Code points above 0xFFFF take a surrogate pair in UTF-16, so deleting one must remove both
  // units.
  return c > 0xFFFF ? 2 : 1;
}

}  // namespace

std::shared_ptr<TextInputMode> TextInputMode::currentInputMode() { return Keyboard::shared()->currentInputMode(); }

std::shared_ptr<MenuController> MenuController::sharedMenuController() { return SharedInstance<MenuController>::get(); }

void MenuController::setMenuVisible(bool visible) {
  visible_ = visible;
  // Hiding drops the actions, so a hidden menu keeps none from its last target.
  if (!visible) actions_.clear();
}

TextInput::~TextInput() = default;

void TextInput::replaceAllText(std::string text) {
  text_ = std::move(text);
  // The old mark refers to text that is gone; the caret goes to the end of the new text.
  marked_.reset();
  selection_ = {utf16Length(text_), 0};
}

bool TextInput::editingChange(Range r, const std::string& replacement, std::optional<Range> marked, Range after) {
  size_t len = utf16Length(text_);
  // Clamped before the delegate sees it: {4, 3} in a text of 5 units becomes {4, 1}.
  r.location = std::min(r.location, len);
  r.length = std::min(r.length, len - r.location);
  if (!shouldChangeText(r, replacement)) return false;
  text_ = utf16Replacing(text_, r.location, r.length, replacement);
  len = utf16Length(text_);
  // `marked` and `after` are positions in the new text. Only `after` is clamped, so callers must
  // pass a mark that fits. All state is set before the hooks run, so they can read it.
  marked_ = marked;
  after.location = std::min(after.location, len);
  after.length = std::min(after.length, len - after.location);
  selection_ = after;
  textDidChangeByEditing();
  selectionDidChange();
  return true;
}

void TextInput::insertText(const std::string& text) {
  // Marked text is replaced first, else the selection; with an empty selection this inserts at the
  // caret.
  Range r = marked_ ? *marked_ : selection_;
  editingChange(r, text, std::nullopt, {r.location + utf16Length(text), 0});
}

void TextInput::deleteBackward() {
  if (marked_ && marked_->length > 0) {
    Range m = *marked_;
    // Deletes from the mark's end, wherever the selection is. The mark {2, 2} ending in a one-unit
    // character loses {3, 1}, leaving mark {2, 1} and the caret at 3.
    size_t cut = std::max<size_t>(1, unitsBefore(text_, m.end()));
    // Keeps the deletion from reaching text before the mark.
    cut = std::min(cut, m.length);
    std::optional<Range> rest;
    if (m.length > cut) rest = Range{m.location, m.length - cut};
    editingChange({m.end() - cut, cut}, "", rest, {m.end() - cut, 0});
  } else if (selection_.length > 0) {
    editingChange(selection_, "", std::nullopt, {selection_.location, 0});
  } else if (selection_.location > 0) {
    size_t cut = unitsBefore(text_, selection_.location);
    editingChange({selection_.location - cut, cut}, "", std::nullopt, {selection_.location - cut, 0});
  }
}

void TextInput::setMarkedText(const std::string& marked, Range selected) {
  Range r = marked_ ? *marked_ : selection_;
  size_t len = utf16Length(marked);
  std::optional<Range> m;
  // Empty marked text removes the old mark along with its text.
  if (len > 0) m = Range{r.location, len};
  Range sel{r.location + len, 0};
  // `selected` counts from the start of the marked text, and SIZE_MAX means none, which puts the
  // caret at its end. For "abc" marked at 4, {1, 5} becomes {5, 2}.
  if (selected.location != SIZE_MAX) {
    size_t loc = std::min(selected.location, len);
    sel = {r.location + loc, std::min(selected.length, len - loc)};
  }
  editingChange(r, marked, m, sel);
}

void TextInput::unmarkText() {
  if (!marked_) return;
  marked_.reset();
  // The text stays as it was, but the end of marking is still reported as a change.
  textDidChangeByEditing();
}

std::optional<TextRange> TextInput::markedTextRange() const {
  if (!marked_) return std::nullopt;
  return TextRange{{marked_->location}, {marked_->end()}};
}

std::optional<TextPosition> TextInput::positionFromPosition(TextPosition position, long offset) const {
  // Signed, so that a step before the start is seen as negative. In a text of 5 units, position 3
  // plus 2 gives the valid end position 5, and plus 3 gives none.
  long to = static_cast<long>(position.offset) + offset;
  if (to < 0 || to > static_cast<long>(utf16Length(text_))) return std::nullopt;
  return TextPosition{static_cast<size_t>(to)};
}

void TextInput::setSelectedRange(Range r) {
  size_t len = utf16Length(text_);
  r.location = std::min(r.location, len);
  r.length = std::min(r.length, len - r.location);
  // Compared after clamping, so a request that lands on the current selection calls no hook.
  if (r == selection_) return;
  selection_ = r;
  selectionDidChange();
}

void TextInput::setSecureTextEntry(bool s) {
  secure_ = s;
  inputOwnerView().setNeedsDisplay();
}

std::string TextInput::displayText() const {
  if (!secure_) return text_;
  std::string out;
  for (size_t i = 0; i < text_.size();) {
    // decodeUtf8 moves `i` past one code point, so a two-unit character gives a single bullet and
    // offsets in the result can differ from those in text_.
    decodeUtf8(text_, i);
    out += "\u2022";
  }
  return out;
}

void TextInput::reloadInputViews() {
  if (inputOwnerView().isFirstResponder()) Keyboard::shared()->reloadInputViews(*this);
}

bool TextInput::canPerformAction(EditAction action, Object*) const {
  switch (action) {
    case EditAction::Cut:
    // Secure text cannot be cut or copied, though it can still be deleted.
    case EditAction::Copy: return selection_.length > 0 && !secure_;
    case EditAction::Delete: return selection_.length > 0;
    case EditAction::Paste: return true;
    case EditAction::Select:
    case EditAction::SelectAll: return !text_.empty();
  }
  return false;
}

bool TextInput::showEditMenu() {
  auto menu = MenuController::sharedMenuController();
  std::vector<EditAction> allowed;
  for (EditAction a : {EditAction::Cut, EditAction::Copy, EditAction::Paste, EditAction::Select, EditAction::SelectAll,
                       EditAction::Delete})
    if (canPerformAction(a, menu.get())) allowed.push_back(a);
  if (allowed.empty()) {
    // Also closes a menu that another input may have left open.
    menu->setMenuVisible(false);
    return false;
  }
  View& owner = inputOwnerView();
  menu->actions_ = std::move(allowed);
  menu->target_ = owner.convertRectToView(owner.bounds(), nullptr);
  menu->visible_ = true;
  return true;
}

void TextInput::inputBecameFirstResponder() { Keyboard::shared()->inputDidBecomeFirstResponder(*this); }

void TextInput::inputResignedFirstResponder() {
  // The menu is shared, so it must not outlive the input it acts on.
  MenuController::sharedMenuController()->setMenuVisible(false);
  Keyboard::shared()->inputDidResignFirstResponder(*this);
}

}  // namespace kit
