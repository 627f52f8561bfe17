/*
 * Turns wheel picks and typed text into one decimal number, held both as the field's text and as
 * an optional double. A wheel turn goes from didSelectRow through the stored picks to composeValue
 * and formatValue. Typing goes through insertText, which normalises and vets the text, and then
 * textDidChangeByEditing, which turns the wheels to match or, when they cannot show the number,
 * reads it from the text. Both routes update currentPickedNumber_, which the done button hands to
 * the owner. Picker and toolbar are built lazily because they need a shared pointer to the field,
 * so the field must be owned by one.
 */
#include "ui/NumericalInputTextField.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "kit/controllers/bar_button_item.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text.h"
#include "kit/views/window.h"
#include "ui/KSInputField.h"
#include "ui/KSMainScreen.h"

namespace {

// One shared empty array lets columns() return a reference even when there is nothing to refer to;
// its size of 0 then reads as no wheels.
const kit::Value& emptyArray() {
  static const kit::Value empty = kit::Value::array();
  return empty;
}

// Sum of the texts' integer values, each weighed by its place.
// The number a typed text reads as ("-5", "36.", "365"), if any.
std::optional<double> numberOfText(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The parse must use up the whole text, except that one trailing point may be left over. An
  // empty text or a lone "-" fails to parse and gives nothing.
  if (error != std::errc() || (at != end && !(at + 1 == end && *at == '.'))) return std::nullopt;
  return value;
}

// The last text weighs 1, the one before it 10, and so on: {"1", "2", "0"} runs 100, 120, 120.
// Truncating after each step keeps the sum whole, and no parts give 0.
double placeValue(const std::vector<std::string>& parts) {
  double sum = 0;
  size_t n = parts.size();
  for (size_t i = 0; i < n; ++i) {
    double digit = static_cast<double>(kit::integerOfText(parts[i]));
    sum = std::trunc(sum + digit * std::pow(10.0, static_cast<double>(n - 1 - i)));
  }
  return sum;
}

}  // namespace

NumericalInputTextField::NumericalInputTextField(const kit::Rect& frame) : TextField(frame) {
  // Return is the done button: the picker has no return key of its own.
  addAction(
      [](kit::Control& sender) {
        auto& field = static_cast<NumericalInputTextField&>(sender);
        // The finish action gives up first responder itself, so the check keeps a field that has
        // already closed from finishing a second time.
        if (field.isFirstResponder()) field.finishBarButtonTouchUpInSideAction();
      },
      kit::ControlEventEditingDidEndOnExit);
}

// A missing key, a value that is no array or a dictionary that is no object all come back as zero
// wheels, so callers can take size() without a check.
const kit::Value& NumericalInputTextField::columns(const char* key) const {
  const kit::Value* v = dataSourceDict_.is_object() ? kit::find(dataSourceDict_, key) : nullptr;
  return v && v->is_array() ? *v : emptyArray();
}

void NumericalInputTextField::setDataSourceDict(kit::Value dict) {
  // Setting an equal dictionary must leave the picks alone, so the comparison comes before
  // anything is reset.
  if (dict == dataSourceDict_) return;
  dataSourceDict_ = std::move(dict);
  // Picks belong to the wheels they were made on.
  integrcalParts_.reset();
  // Both lists are dropped before the reload and rebuilt on next use, which keeps their lengths
  // equal to the new wheel counts. The text and currentPickedNumber_ stay as they were.
  fractionalParts_.reset();
  inputPickerView()->reloadAllComponents();
}

std::vector<std::string>& NumericalInputTextField::integrcalParts() {
  // Starts with one empty text per wheel, and an empty text counts as 0 in composeValue, so wheels
  // not yet turned add nothing.
  if (!integrcalParts_) integrcalParts_.emplace(integralCount());
  return *integrcalParts_;
}

std::vector<std::string>& NumericalInputTextField::fractionalParts() {
  if (!fractionalParts_) fractionalParts_.emplace(fractionalCount());
  return *fractionalParts_;
}

// Made on demand and not in the constructor, because sharedAs needs a shared pointer that already
// owns the field.
const kit::PickerViewPtr& NumericalInputTextField::inputPickerView() {
  if (!inputPickerView_) {
    inputPickerView_ = std::make_shared<kit::PickerView>();
    inputPickerView_->setShowsSelectionIndicator(false);
    auto self = sharedAs<NumericalInputTextField>();
    inputPickerView_->setDataSource(std::static_pointer_cast<kit::PickerViewDataSource>(self));
    inputPickerView_->setDelegate(std::static_pointer_cast<kit::PickerViewDelegate>(self));
  }
  return inputPickerView_;
}

// The title is read once, when the label is made, so it has to be set before the toolbar is first
// asked for. The label takes its height from the toolbar if that exists, otherwise 40.
const std::shared_ptr<kit::Label>& NumericalInputTextField::titleLabel() {
  if (!titleLabel_) {
    double height = accessoryToolbarView_ ? accessoryToolbarView_->frame().height() : 40;
    titleLabel_ = std::make_shared<kit::Label>(kit::Rect(0, 0, 1, height));
    titleLabel_->setBackgroundColor(kit::Color::clearColor());
    if (!inputTitle_.empty()) {
      titleLabel_->setText(inputTitle_);
      titleLabel_->sizeToFit();
    }
  }
  return titleLabel_;
}

const kit::ToolbarPtr& NumericalInputTextField::accessoryToolbarView() {
  if (!accessoryToolbarView_) {
    accessoryToolbarView_ = std::make_shared<kit::Toolbar>(kit::Rect(0, 0, 320, 40));
    // The field owns the toolbar, whose buttons hold these handlers; a strong pointer in them
    // would form a cycle and keep the field alive.
    std::weak_ptr<NumericalInputTextField> weak = sharedAs<NumericalInputTextField>();
    auto cancel = kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Done, [weak](kit::BarButtonItem&) {
      if (auto self = weak.lock()) self->cancelBarButtonTouchUpInSideAction();
    });
    auto finish = kit::BarButtonItem::itemWithTitle("完成", kit::BarButtonItemStyle::Done, [weak](kit::BarButtonItem&) {
      if (auto self = weak.lock()) self->finishBarButtonTouchUpInSideAction();
    });
    auto tint = kit::Color::rgba(0, 83 / 255.0, 2 / 255.0, 1);
    cancel->setTintColor(tint);
    finish->setTintColor(tint);
    // accessoryToolbarView_ is already assigned here, so titleLabel() can read its height without
    // coming back into this method. The flexible spaces on both sides keep the title between the
    // two buttons.
    auto title = kit::BarButtonItem::itemWithCustomView(titleLabel());
    accessoryToolbarView_->setItems(
        {cancel, kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::FlexibleSpace), title,
         kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::FlexibleSpace), finish});
  }
  return accessoryToolbarView_;
}

// The toolkit asks through a const method, while the picker is built and cached on first request,
// hence the cast.
std::shared_ptr<kit::View> NumericalInputTextField::inputView() const {
  return const_cast<NumericalInputTextField*>(this)->inputPickerView();
}

std::shared_ptr<kit::View> NumericalInputTextField::inputAccessoryView() const {
  return const_cast<NumericalInputTextField*>(this)->accessoryToolbarView();
}

bool NumericalInputTextField::becomeFirstResponder() {
  kit::NotificationCenter::defaultCenter()->postNotificationName(kNumericalPickerDidBecomeFirstResponderNotification,
                                                                 shared_from_this());
  // Read before the base call, which changes the answer. A repeated call on a field already being
  // edited therefore leaves the caret and selection alone.
  const bool opening = !isFirstResponder();
  if (!TextField::becomeFirstResponder()) return false;
  // A typed number replaces the one shown rather than running past its digits.
  if (opening) setSelectedRange({0, kit::utf16Length(text())});
  return true;
}

// The text is tidied after the base has agreed to let go and only if the field was being edited; a
// refusal leaves a half-typed "36." as it is.
bool NumericalInputTextField::resignFirstResponder() {
  const bool wasEditing = isFirstResponder();
  if (!TextField::resignFirstResponder()) return false;
  if (wasEditing) showPlainNumber();
  return true;
}

void NumericalInputTextField::showPlainNumber() {
  const std::string plain = plainNumberText(text());
  if (plain != text()) setText(plain);
}

// The edit is tried out on a copy of the text first, so a refusal leaves both text and caret
// untouched. A line break goes straight to the base, since it is the Return key and no part of a
// number.
void NumericalInputTextField::insertText(const std::string& typed) {
  if (typed == "\n") return TextField::insertText(typed);
  const std::string ascii = asciiNumberText(typed);
  // Composing text, if there is some, is what the new characters replace; otherwise it is the
  // selection. Positions are in UTF-16 units.
  const kit::Range at = markedRange() ? *markedRange() : selectedRange();
  const std::string after = kit::utf16Replacing(text(), at.location, at.length, ascii);
  if (auto words = refusalOf(after)) {
    if (refusalAction_) {
      // The copy keeps the function alive if the owner replaces the action from inside the call.
      auto action = refusalAction_;
      action(*words);
    }
    return;
  }
  // Zeros before the number's first digit go as they are typed.
  const std::string plain = plainNumberText(after, false);
  // Unfinished plain form differs from the typed text just by its leading zeros, so the difference
  // in length is the number of zeros dropped.
  const size_t dropped = kit::utf16Length(after) - kit::utf16Length(plain);
  const size_t caret = at.location + kit::utf16Length(ascii);
  if (dropped == 0) {
    editingChange(at, ascii, std::nullopt, {caret, 0});
    return;
  }
  // Dropping zeros rewrites the whole text and moves the caret back with it. Typing 5 after "0"
  // gives "05", plain "5", one dropped, and the caret goes from 2 to 1. The caret stops at 0 when
  // more is dropped than lies before it.
  editingChange({0, kit::utf16Length(text())}, plain, std::nullopt, {caret > dropped ? caret - dropped : 0, 0});
}

// Works by code point, with decodeUtf8 moving i past each one. Characters that have no ASCII form
// here are copied byte for byte, so that refusalOf still sees them and can refuse them.
std::string NumericalInputTextField::asciiNumberText(const std::string& typed) {
  std::string out;
  for (size_t i = 0; i < typed.size();) {
    const size_t start = i;
    const char32_t c = kit::decodeUtf8(typed, i);
    // The full-width digits are consecutive, so the offset from U+FF10 is the digit's value:
    // U+FF13 gives '3'.
    if (c >= U'\uFF10' && c <= U'\uFF19') out += static_cast<char>('0' + (c - U'\uFF10'));
    else if (c == U',' || c == U'\uFF0C' || c == U'\uFF0E' || c == U'\u3002') out += '.';
    else if (c == U'\uFF0D' || c == U'\u2212') out += '-';
    else out.append(typed, start, i - start);
  }
  return out;
}

// One leading minus is set aside and the rest must split into digits. "1.2.3" holds nothing but
// digits and points, so it gets the second-point words; "3a", "--5" and "5-" get the not-a-number
// words.
std::optional<std::string> NumericalInputTextField::refusalOf(const std::string& text) {
  const std::string unsigned_ = text.substr(text.rfind('-', 0) == 0 ? 1 : 0);
  if (digitsOfText(unsigned_)) return std::nullopt;
  const bool onlyDigitsAndPoints =
      std::all_of(unsigned_.begin(), unsigned_.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  return std::string(onlyDigitsAndPoints ? kSecondPointWords : kNotANumberWords);
}

std::string NumericalInputTextField::plainNumberText(const std::string& text, bool finished) {
  // Refused text comes back unchanged, which also guarantees that digitsOfText has a value to
  // unpack below.
  if (refusalOf(text)) return text;
  const bool negative = text.rfind('-', 0) == 0;
  auto [whole, fraction] = *digitsOfText(text.substr(negative ? 1 : 0));
  const bool point = text.find('.') != std::string::npos;
  const size_t firstDigit = whole.find_first_not_of('0');
  // "007" becomes "7" and "00" becomes "0", while an empty whole part stays empty so that ".5" can
  // still be typed.
  whole = firstDigit == std::string::npos ? (whole.empty() ? whole : "0") : whole.substr(firstDigit);
  if (!finished) return (negative ? "-" : "") + whole + (point ? "." + fraction : "");
  // A lone "-" or "." holds no digit and ends as an empty text; ".5" goes on to become "0.5".
  if (whole.empty() && fraction.empty()) return {};
  if (whole.empty()) whole = "0";
  return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

bool NumericalInputTextField::canPerformAction(kit::EditAction, kit::Object*) const {
  return KSInputField::refuseEditMenu();
}

// Integral wheels come first, then the point, then the fractional wheels: 2 and 1 make 4
// components. Without fractional wheels there is no point column either.
long NumericalInputTextField::numberOfComponentsInPickerView(kit::PickerView&) {
  size_t i = integralCount(), f = fractionalCount();
  return static_cast<long>(f == 0 ? i : i + 1 + f);
}

const kit::Value* NumericalInputTextField::column(long component) const {
  long i = static_cast<long>(integralCount());
  const kit::Value* c = nullptr;
  if (component >= 0 && component < i) c = &columns(kIntegralPartDataSource)[static_cast<size_t>(component)];
  // Skips the integral wheels and the point. With 2 integral wheels, component 3 is fractional
  // wheel 0, and the point itself gives -1 and so no wheel.
  long f = component - 1 - i;
  if (f >= 0 && f < static_cast<long>(fractionalCount()))
    c = &columns(kFractionalPartDataSource)[static_cast<size_t>(f)];
  return c && c->is_array() ? c : nullptr;
}

std::string NumericalInputTextField::rowText(long row, long component) const {
  // The point column has no array behind it, so it is answered before column() is asked.
  if (component == static_cast<long>(integralCount())) return ".";
  const kit::Value* column = this->column(component);
  if (!column || row < 0 || static_cast<size_t>(row) >= column->size()) return {};
  const kit::Value& text = (*column)[static_cast<size_t>(row)];
  return text.is_string() ? text.get<std::string>() : kit::stringValue(text);
}

long NumericalInputTextField::numberOfRowsInComponent(kit::PickerView&, long component) {
  if (component == static_cast<long>(integralCount())) return fractionalCount() ? 1 : 0;
  const kit::Value* column = this->column(component);
  return column ? static_cast<long>(column->size()) : 0;
}

double NumericalInputTextField::widthForComponent(kit::PickerView&, long component) {
  size_t i = integralCount(), f = fractionalCount();
  // Also covers a field without wheels: component 0 then equals i and returns before the division
  // by zero wheels.
  if (static_cast<size_t>(component) == i) return kPointColumnWidth;
  auto window = kit::Window::keyWindow();
  double width = window ? window->frame().width() : KSMainScreen::width();
  // The digit wheels share what is left equally: a 320 wide window with 3 digit wheels gives 285 /
  // 3 = 95 for each.
  return (width - 35) / static_cast<double>(i + f);
}

std::shared_ptr<kit::View> NumericalInputTextField::viewForRow(kit::PickerView& picker, long row, long component,
                                                               std::shared_ptr<kit::View> reusing) {
  // A reused label may have shown another row, so text and colour are set on every call, font and
  // alignment just once at creation.
  auto label = std::dynamic_pointer_cast<kit::Label>(reusing);
  if (!label) {
    label = std::make_shared<kit::Label>();
    label->setFont(kit::Font::boldSystemFontOfSize(30));
    label->setTextAlignment(kit::TextAlignment::Center);
  }
  label->setText(rowText(row, component));
  // Without a selection indicator the wheel shows its pick as the one row in
  // full black; the rows turned away from the middle are greyed, as on a
  // wheel seen edge-on.
  bool middle = row == picker.selectedRowInComponent(component);
  label->setTextColor(middle ? kit::Color::blackColor() : kit::Color::white(0.6));
  return label;
}

// Stores the turned wheel's text, then recomposes the number from the picks of all wheels. With 2
// integral and 1 fractional wheel, picks "3", "6", "5" give 36.5; a first turn of the tens to "3"
// gives "30.0". The point column changes no pick.
void NumericalInputTextField::didSelectRow(kit::PickerView&, long row, long component) {
  std::string text = rowText(row, component);
  long i = static_cast<long>(integralCount());
  auto& integral = integrcalParts();
  auto& fractional = fractionalParts();
  if (component >= 0 && component < i) {
    if (static_cast<size_t>(component) < integral.size()) integral[static_cast<size_t>(component)] = text;
  } else if (component > i) {
    size_t f = static_cast<size_t>(component - 1 - i);
    if (f < fractional.size()) fractional[f] = text;
  }
  size_t digits = fractionalCount();
  double value = composeValue(integral, fractional, digits);
  // Number and text are both in place before the event is sent, so handlers read the new value.
  currentPickedNumber_ = value;
  setText(formatValue(value, digits));
  // A turn is the member's edit as much as a typed digit.
  sendActionsForControlEvents(kit::ControlEventEditingChanged);
}

// The fractional picks are summed as a whole number and scaled down, so fractionDigits must match
// their count: {"5", "0"} with 2 digits is 50 * 0.01 = 0.5.
double NumericalInputTextField::composeValue(const std::vector<std::string>& integral,
                                             const std::vector<std::string>& fractional, size_t fractionDigits) {
  return placeValue(integral) + placeValue(fractional) * std::pow(0.1, static_cast<double>(fractionDigits));
}

std::string NumericalInputTextField::formatValue(double value, size_t fractionDigits) {
  return kit::format("%." + std::to_string(fractionDigits) + "f", value);
}

long NumericalInputTextField::rowOfText(long component, const std::string& text) const {
  // Dereferences the picker, so callers must have created it through inputPickerView() first. The
  // match is on the exact text, the first such row wins, and -1 means the wheel lacks it.
  const long rows = const_cast<NumericalInputTextField*>(this)->numberOfRowsInComponent(*inputPickerView_, component);
  for (long row = 0; row < rows; ++row)
    if (rowText(row, component) == text) return row;
  return -1;
}

// Splits at the first point, so a second one lands in the fraction and fails the digit test. A
// sign fails too and must be stripped by the caller. Empty parts pass: "8." gives "8" and "".
std::optional<std::pair<std::string, std::string>> NumericalInputTextField::digitsOfText(const std::string& text) {
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  const auto digitsOnly = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digitsOnly(whole) || !digitsOnly(fraction)) return std::nullopt;
  return std::pair{whole, fraction};
}

std::optional<NumericalInputTextField::TypedPicks> NumericalInputTextField::picksForText(
    const std::string& text) const {
  const size_t i = integralCount(), f = fractionalCount();
  auto digits = digitsOfText(text);
  if (!digits) return std::nullopt;
  auto& [whole, fraction] = *digits;
  // Leading zeros beyond the wheels say nothing.
  while (whole.size() > i && whole.front() == '0') whole.erase(0, 1);
  if (whole.size() > i || fraction.size() > f) return std::nullopt;
  TypedPicks picks;
  picks.integral.assign(i, "0");
  picks.fractional.assign(f, "0");
  // Whole digits are aligned to the right and fraction digits to the left, with "0" filling the
  // rest: "36.5" on 3 and 2 wheels gives "0", "3", "6" and "5", "0".
  for (size_t d = 0; d < whole.size(); ++d) picks.integral[i - whole.size() + d] = whole.substr(d, 1);
  for (size_t d = 0; d < fraction.size(); ++d) picks.fractional[d] = fraction.substr(d, 1);
  const long columns = const_cast<NumericalInputTextField*>(this)->numberOfComponentsInPickerView(*inputPickerView_);
  for (long c = 0; c < columns; ++c) {
    if (c == static_cast<long>(i)) {
      picks.rows.push_back(-1);
      continue;
    }
    const std::string& digit = c < static_cast<long>(i) ? picks.integral[static_cast<size_t>(c)]
                                                        : picks.fractional[static_cast<size_t>(c) - 1 - i];
    const long row = rowOfText(c, digit);
    // One wheel without its digit rejects the whole text, so the caller does not turn some wheels
    // and leave others.
    if (row < 0) return std::nullopt;
    picks.rows.push_back(row);
  }
  return picks;
}

// Judges the text as it would stand after the edit, so a point added to "3.5" is refused. An empty
// text and a lone "-" pass, and the base has the last word.
bool NumericalInputTextField::shouldChangeText(kit::Range range, const std::string& replacement) {
  inputPickerView();
  const std::string after = kit::utf16Replacing(text(), range.location, range.length, replacement);
  // A number is taken whole, even one the wheels cannot show (29.9 on wheels
  // from 30, 365 on two whole wheels, a sign, a fraction on whole wheels):
  // the owner's range check answers for it aloud. Only what is no number is
  // refused.
  if (!digitsOfText(after.substr(after.rfind('-', 0) == 0 ? 1 : 0))) return false;
  return TextField::shouldChangeText(range, replacement);
}

void NumericalInputTextField::textDidChangeByEditing() {
  // Holds the field alive to the end of the method, even if something called on the way releases
  // the owner's last pointer.
  auto self = shared_from_this();
  inputPickerView();
  if (auto picks = picksForText(text())) {
    for (size_t c = 0; c < picks->rows.size(); ++c)
      if (picks->rows[c] >= 0) inputPickerView_->selectRow(picks->rows[c], static_cast<long>(c));
    // Typed digits become the picks, so a later turn builds on them: after typing 36, turning the
    // units wheel to 7 gives 37 and not 7.
    integrcalParts() = picks->integral;
    fractionalParts() = picks->fractional;
    // An empty text shows as zeros on the wheels but counts as no number.
    if (text().empty()) currentPickedNumber_.reset();
    else currentPickedNumber_ = composeValue(picks->integral, picks->fractional, fractionalCount());
  } else {
    // The wheels stay where they are; the number is the text's.
    currentPickedNumber_ = numberOfText(text());
  }
  // Runs last, so that whatever the base does about the change finds wheels, picks and number
  // already updated.
  TextField::textDidChangeByEditing();
}

// Closes the picker without restoring an earlier text or number; undoing the edit is left to the
// owner's action. The action is copied so it survives being replaced during its own call.
void NumericalInputTextField::cancelBarButtonTouchUpInSideAction() {
  resignFirstResponder();
  if (cancelBarButtonAction_) {
    auto block = cancelBarButtonAction_;
    block();
  }
}

void NumericalInputTextField::finishBarButtonTouchUpInSideAction() {
  // Resigning first puts the text in plain form before the owner is told. The number passed on is
  // empty when nothing has been picked, typed or set.
  resignFirstResponder();
  if (finishBarButtonAction_) {
    auto block = finishBarButtonAction_;
    block(currentPickedNumber_);
  }
}
