/*
 * Turns a JSON description of an interface into live objects: views, controllers, bar items and
 * table cells. Loading makes three passes over one NibContext: makeObject builds the tree depth
 * first and notes what it made, connect walks the same entries again to set outlets and actions,
 * and awake then calls awakeFromNib. The second pass pairs entries with objects by position, so
 * both walks must visit children in the same order. Class names and property keys go through the
 * shared ClassRegistry, which asks its property setters newest first until one returns true. The
 * first problem reported ends the load with no contents, though outlets set on the owner by then
 * stay set.
 */
#include "kit/controllers/nib.h"

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/controllers/toolbar.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/views/activity_indicator.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/date_picker.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/page_control.h"
#include "kit/views/picker_view.h"
#include "kit/views/segmented_control.h"
#include "kit/views/slider.h"
#include "kit/views/switch.h"
#include "kit/views/table_view.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"

namespace kit {

// --- NibConnectable ------------------------------------------------------------

bool NibConnectable::setOutlet(const std::string& name, const std::shared_ptr<Object>& object) {
  // False has two causes: no outlet is registered under the name, or the registered setter itself
  // returned false for this object. connectOne fails the load for both, so a setter must return
  // true once it has taken the object.
  auto it = outlets_.find(name);
  return it != outlets_.end() && it->second(object);
}

// An unknown name gives an empty function rather than an error. connectOne tests for that while
// loading, and the event closures it installs test again before they call.
NibConnectable::ActionMethod NibConnectable::actionNamed(const std::string& name) {
  auto it = actions_.find(name);
  return it == actions_.end() ? ActionMethod{} : it->second;
}

// --- Value readers ---------------------------------------------------------------

std::optional<Color> colorFromValue(const Value& v) {
  // The array form scales the first three numbers from 0..255 but takes the fourth as an alpha of
  // 0..1: [255, 128, 0, 0.5] is an orange at half opacity. With three numbers alpha is 1. Nothing
  // is clamped here.
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    for (auto& c : v)
      if (!c.is_number()) return std::nullopt;
    double a = v.size() == 4 ? v[3].get<double>() : 1.0;
    return Color::rgba(v[0].get<double>() / 255, v[1].get<double>() / 255, v[2].get<double>() / 255, a);
  }
  if (!v.is_string()) return std::nullopt;
  std::string s = v.get<std::string>();
  // Built on the first call and kept. Names must match in case: "White" misses the table, and with
  // 5 characters it is no hex form either, so it is refused.
  static const std::map<std::string, Color> named = {
      {"white", Color::whiteColor()},  {"black", Color::blackColor()},         {"clear", Color::clearColor()},
      {"red", Color::redColor()},      {"green", Color::greenColor()},         {"blue", Color::blueColor()},
      {"gray", Color::grayColor()},    {"lightGray", Color::lightGrayColor()}, {"darkGray", Color::darkGrayColor()},
      {"orange", Color::orangeColor()}};
  if (auto it = named.find(s); it != named.end()) return it->second;
  // The two lengths are "#RRGGBB" and "#RRGGBBAA". The short "#RGB" form is refused.
  if (s.size() != 7 && s.size() != 9) return std::nullopt;
  if (s[0] != '#') return std::nullopt;
  // Alpha starts at 255 so that the seven-character form, which has no fourth pair, comes out
  // opaque.
  unsigned parts[4] = {0, 0, 0, 255};
  // Pair i sits at characters 1+2i and 2+2i. "#FF800040" gives 255, 128, 0 and 64, so its alpha is
  // 64/255, about 0.25. With seven characters the loop ends before i = 3, since 3*2+1 is not below
  // 7. Unlike the array form, alpha here runs over 0..255.
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    unsigned value = 0;
    for (size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
      char c = s[k];
      // -1 marks a character that is no hex digit; one such character refuses the whole string.
      // Both letter cases are accepted.
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    parts[i] = value;
  }
  return Color::rgba(parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3] / 255.0);
}

namespace {
// An array of exactly n numbers.
std::optional<std::vector<double>> numbers(const Value& v, size_t n) {
  // The length must match exactly, so an array with extra numbers is refused and not cut short.
  // The readers below rely on this when they index the result without checking.
  if (!v.is_array() || v.size() != n) return std::nullopt;
  std::vector<double> out;
  for (auto& c : v) {
    if (!c.is_number()) return std::nullopt;
    out.push_back(c.get<double>());
  }
  return out;
}
}  // namespace

std::optional<Rect> nibRectFromValue(const Value& v) {
  auto n = numbers(v, 4);
  if (!n) return std::nullopt;
  return Rect((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

std::optional<Size> nibSizeFromValue(const Value& v) {
  auto n = numbers(v, 2);
  if (!n) return std::nullopt;
  return Size{(*n)[0], (*n)[1]};
}

std::optional<Point> nibPointFromValue(const Value& v) {
  auto n = numbers(v, 2);
  if (!n) return std::nullopt;
  return Point{(*n)[0], (*n)[1]};
}

// The four numbers go to EdgeInsets in the order it takes them. There is no shorthand for equal
// sides: a single number is refused.
std::optional<EdgeInsets> nibInsetsFromValue(const Value& v) {
  auto n = numbers(v, 4);
  if (!n) return std::nullopt;
  return EdgeInsets{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
}

std::optional<Font> nibFontFromValue(const Value& v) {
  // A bare number is short for the system font of that size, so 14 and {"size": 14} mean the same.
  if (v.is_number()) return Font::systemFontOfSize(v.get<double>());
  if (!v.is_object()) return std::nullopt;
  auto size = find(v, "size");
  if (!size || !size->is_number()) return std::nullopt;
  // Bold counts only as a JSON true. {"size": 14, "bold": 1} still reads as a font, in the regular
  // weight, and is not an error.
  auto bold = find(v, "bold");
  return bold && bold->is_boolean() && bold->get<bool>() ? Font::boldSystemFontOfSize(size->get<double>())
                                                         : Font::systemFontOfSize(size->get<double>());
}

namespace {

// Sets a property from a value the reader understands; false otherwise.
template <class T, class Apply>
bool applyRead(std::optional<T> value, Apply apply) {
  // Passes the reader's success on as the setter's result, so a value that could not be read
  // leaves the object untouched and counts as a refused property.
  if (value) apply(*value);
  return value.has_value();
}

// A name from a fixed list.
template <class E>
std::optional<E> named(const Value& v, std::initializer_list<std::pair<const char*, E>> names) {
  // A non-string and an unknown name both give nullopt, so a misspelt value becomes a refused
  // property unless the caller supplies a default, as tableStyle does. E has to be written out at
  // the call, because it cannot be deduced from the nested braces.
  if (!v.is_string()) return std::nullopt;
  for (auto& [name, e] : names)
    if (v.get<std::string>() == name) return e;
  return std::nullopt;
}

std::optional<TextAlignment> alignmentFromValue(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  static const std::map<std::string, TextAlignment> m = {{"left", TextAlignment::Left},
                                                         {"center", TextAlignment::Center},
                                                         {"right", TextAlignment::Right},
                                                         {"justified", TextAlignment::Justified},
                                                         {"natural", TextAlignment::Natural}};
  auto it = m.find(v.get<std::string>());
  // Wrapping the found value in std::optional gives both branches a common type; nullopt beside
  // the bare enum would not compile.
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<ContentMode> contentModeFromValue(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  static const std::map<std::string, ContentMode> m = {{"scaleToFill", ContentMode::ScaleToFill},
                                                       {"scaleAspectFit", ContentMode::ScaleAspectFit},
                                                       {"scaleAspectFill", ContentMode::ScaleAspectFill},
                                                       {"center", ContentMode::Center},
                                                       {"top", ContentMode::Top},
                                                       {"bottom", ContentMode::Bottom},
                                                       {"left", ContentMode::Left},
                                                       {"right", ContentMode::Right}};
  auto it = m.find(v.get<std::string>());
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<unsigned> controlEventFromName(const std::string& name) {
  // The names an action's "event" may have. A name stands for a single event, so a control that
  // should react to two events needs two entries in "actions".
  static const std::map<std::string, unsigned> m = {{"touchDown", ControlEventTouchDown},
                                                    {"touchUpInside", ControlEventTouchUpInside},
                                                    {"touchUpOutside", ControlEventTouchUpOutside},
                                                    {"touchCancel", ControlEventTouchCancel},
                                                    {"valueChanged", ControlEventValueChanged},
                                                    {"editingDidBegin", ControlEventEditingDidBegin},
                                                    {"editingChanged", ControlEventEditingChanged},
                                                    {"editingDidEnd", ControlEventEditingDidEnd},
                                                    {"editingDidEndOnExit", ControlEventEditingDidEndOnExit}};
  auto it = m.find(name);
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<unsigned> stateFromName(const std::string& name) {
  // A name stands for a single state, so a nib cannot give a title or image for a combination such
  // as highlighted and selected.
  static const std::map<std::string, unsigned> m = {{"normal", ControlStateNormal},
                                                    {"highlighted", ControlStateHighlighted},
                                                    {"selected", ControlStateSelected},
                                                    {"disabled", ControlStateDisabled}};
  auto it = m.find(name);
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

// Null covers both a value that is no string and a null from imageNamed. The setters below refuse
// the property in either case, so an image that cannot be had shows up as a load error and not as
// a blank view.
ImagePtr imageFromValue(const Value& v) { return v.is_string() ? Image::imageNamed(v.get<std::string>()) : nullptr; }

unsigned autoresizingFromValue(const Value& v) {
  static const std::map<std::string, unsigned> m = {{"flexibleLeftMargin", ViewAutoresizingFlexibleLeftMargin},
                                                    {"flexibleWidth", ViewAutoresizingFlexibleWidth},
                                                    {"flexibleRightMargin", ViewAutoresizingFlexibleRightMargin},
                                                    {"flexibleTopMargin", ViewAutoresizingFlexibleTopMargin},
                                                    {"flexibleHeight", ViewAutoresizingFlexibleHeight},
                                                    {"flexibleBottomMargin", ViewAutoresizingFlexibleBottomMargin}};
  // The flags are or-ed together, so order and duplicates do not matter. Entries that are no
  // string or no known name are skipped, which differs from the other readers: the property still
  // succeeds with the remaining flags, and an empty array gives a mask of 0.
  unsigned mask = 0;
  if (v.is_array())
    for (auto& e : v)
      if (e.is_string())
        if (auto it = m.find(e.get<std::string>()); it != m.end()) mask |= it->second;
  return mask;
}

// Properties every view has.
bool setViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  // The registry offers an object to its setters without sorting them by class, so each setter
  // starts with a cast. False means "not handled here" and does not say why: another class, an
  // unknown key and a value of the wrong type look alike, and the registry goes on to the next
  // setter.
  auto* view = dynamic_cast<View*>(&object);
  if (!view) return false;
  if (key == "frame") {
    auto r = nibRectFromValue(value);
    if (r) view->setFrame(*r);
    return r.has_value();
  }
  if (key == "backgroundColor") {
    auto c = colorFromValue(value);
    if (c) view->setBackgroundColor(*c);
    return c.has_value();
  }
  if (key == "tintColor") {
    auto c = colorFromValue(value);
    if (c) view->setTintColor(*c);
    return c.has_value();
  }
  // The comma form calls the void setter and then returns true. The type test has to come before
  // get<>, which would otherwise throw on a wrong type. is_number_integer also refuses a tag
  // written as 3.0.
  if (key == "tag" && value.is_number_integer()) return view->setTag(value.get<int>()), true;
  if (key == "hidden" && value.is_boolean()) return view->setHidden(value.get<bool>()), true;
  if (key == "alpha" && value.is_number()) return view->setAlpha(value.get<double>()), true;
  if (key == "opaque" && value.is_boolean()) return view->setOpaque(value.get<bool>()), true;
  if (key == "clipsToBounds" && value.is_boolean()) return view->setClipsToBounds(value.get<bool>()), true;
  if (key == "userInteractionEnabled" && value.is_boolean())
    return view->setUserInteractionEnabled(value.get<bool>()), true;
  if (key == "autoresizingMask" && value.is_array())
    return view->setAutoresizingMask(autoresizingFromValue(value)), true;
  if (key == "contentMode") {
    auto m = contentModeFromValue(value);
    if (m) view->setContentMode(*m);
    return m.has_value();
  }
  // Corner and border keys act on the view's layer; the other keys here act on the view itself.
  if (key == "cornerRadius" && value.is_number()) return view->layer()->setCornerRadius(value.get<double>()), true;
  if (key == "borderWidth" && value.is_number()) return view->layer()->setBorderWidth(value.get<double>()), true;
  if (key == "borderColor") {
    auto c = colorFromValue(value);
    if (c) view->layer()->setBorderColor(*c);
    return c.has_value();
  }
  return false;
}

bool setLabelProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* label = dynamic_cast<Label*>(&object);
  if (!label) return false;
  // Values are not converted: a text given as the number 5 is refused, and it has to be written as
  // "5".
  if (key == "text" && value.is_string()) return label->setText(value.get<std::string>()), true;
  if (key == "font") {
    auto f = nibFontFromValue(value);
    if (f) label->setFont(*f);
    return f.has_value();
  }
  if (key == "textColor") {
    auto c = colorFromValue(value);
    if (c) label->setTextColor(*c);
    return c.has_value();
  }
  if (key == "textAlignment") {
    auto a = alignmentFromValue(value);
    if (a) label->setTextAlignment(*a);
    return a.has_value();
  }
  if (key == "numberOfLines" && value.is_number_integer()) return label->setNumberOfLines(value.get<int>()), true;
  if (key == "adjustsFontSizeToFitWidth" && value.is_boolean())
    return label->setAdjustsFontSizeToFitWidth(value.get<bool>()), true;
  return false;
}

// Button properties take a state: "title" is the normal title, and a
// dictionary { "normal": ..., "highlighted": ... } gives one per state.
bool setButtonProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* button = dynamic_cast<Button*>(&object);
  if (!button) return false;
  // Calls apply once for a plain value, as the normal state, or once per member of an object.
  // {"normal": "Go", "disabled": "Wait"} makes two calls. An unknown state name or a bad value
  // stops the loop and refuses the property, while the states set before it keep their new values.
  auto perState = [&](auto apply) {
    if (!value.is_object()) return apply(ControlStateNormal, value);
    for (auto& [name, v] : value.items()) {
      auto state = stateFromName(name);
      if (!state || !apply(*state, v)) return false;
    }
    return true;
  };
  if (key == "title")
    return perState([&](unsigned s, const Value& v) {
      if (!v.is_string()) return false;
      button->setTitle(v.get<std::string>(), s);
      return true;
    });
  if (key == "titleColor")
    return perState([&](unsigned s, const Value& v) {
      auto c = colorFromValue(v);
      if (c) button->setTitleColor(*c, s);
      return c.has_value();
    });
  if (key == "image")
    return perState([&](unsigned s, const Value& v) {
      auto img = imageFromValue(v);
      if (img) button->setImage(img, s);
      return img != nullptr;
    });
  if (key == "backgroundImage")
    return perState([&](unsigned s, const Value& v) {
      auto img = imageFromValue(v);
      if (img) button->setBackgroundImage(img, s);
      return img != nullptr;
    });
  // The font belongs to the title label and has no form per state. An object here is read as a
  // font, so {"normal": 14} is refused for lack of a "size".
  if (key == "font") {
    auto f = nibFontFromValue(value);
    if (f) button->titleLabel()->setFont(*f);
    return f.has_value();
  }
  if (key == "titleEdgeInsets")
    return applyRead(nibInsetsFromValue(value), [&](auto e) { button->setTitleEdgeInsets(e); });
  if (key == "imageEdgeInsets")
    return applyRead(nibInsetsFromValue(value), [&](auto e) { button->setImageEdgeInsets(e); });
  return false;
}

bool setImageViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* iv = dynamic_cast<ImageView*>(&object);
  if (!iv) return false;
  // When no image comes back the view keeps the one it had, and the property is refused.
  if (key == "image") {
    auto img = imageFromValue(value);
    if (img) iv->setImage(img);
    return img != nullptr;
  }
  if (key == "highlightedImage") {
    auto img = imageFromValue(value);
    if (img) iv->setHighlightedImage(img);
    return img != nullptr;
  }
  return false;
}

bool setControllerProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* vc = dynamic_cast<ViewController*>(&object);
  if (!vc) return false;
  if (key == "title" && value.is_string()) return vc->setTitle(value.get<std::string>()), true;
  if (key == "hidesBottomBarWhenPushed" && value.is_boolean())
    return vc->setHidesBottomBarWhenPushed(value.get<bool>()), true;
  if (key == "tag" && value.is_number_integer()) return vc->setTag(value.get<int>()), true;
  // All edges or none: a nib has no way to name single edges for the extended layout.
  if (key == "extendedLayout" && value.is_boolean())
    return vc->setEdgesForExtendedLayout(value.get<bool>() ? RectEdgeAll : RectEdgeNone), true;
  return false;
}

bool setBarItemProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* item = dynamic_cast<BarButtonItem*>(&object);
  if (!item) return false;
  if (key == "title" && value.is_string()) return item->setTitle(value.get<std::string>()), true;
  if (key == "image") {
    auto img = imageFromValue(value);
    if (img) item->setImage(img);
    return img != nullptr;
  }
  if (key == "tag" && value.is_number_integer()) return item->setTag(value.get<int>()), true;
  if (key == "width" && value.is_number()) return item->setWidth(value.get<double>()), true;
  if (key == "enabled" && value.is_boolean()) return item->setEnabled(value.get<bool>()), true;
  // A style outside these three names leaves the block and reaches the final return false, so it
  // is refused like a value of the wrong type.
  if (key == "style" && value.is_string()) {
    auto s = value.get<std::string>();
    if (s == "plain") return item->setStyle(BarButtonItemStyle::Plain), true;
    if (s == "bordered") return item->setStyle(BarButtonItemStyle::Bordered), true;
    if (s == "done") return item->setStyle(BarButtonItemStyle::Done), true;
  }
  return false;
}

// enabled, selected and the content alignments of every control.
bool setControlProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* control = dynamic_cast<Control*>(&object);
  if (!control) return false;
  // A control with a setter of its own, such as a button or a slider, gets these keys here because
  // that setter returns false for keys it does not know. A specific setter that returned true for
  // unknown keys would cut its objects off from this one.
  if (key == "enabled" && value.is_boolean()) return control->setEnabled(value.get<bool>()), true;
  if (key == "selected" && value.is_boolean()) return control->setSelected(value.get<bool>()), true;
  if (key == "contentHorizontalAlignment")
    return applyRead(named<ContentHorizontalAlignment>(value, {{"center", ContentHorizontalAlignment::Center},
                                                               {"left", ContentHorizontalAlignment::Left},
                                                               {"right", ContentHorizontalAlignment::Right},
                                                               {"fill", ContentHorizontalAlignment::Fill}}),
                     [&](auto a) { control->setContentHorizontalAlignment(a); });
  if (key == "contentVerticalAlignment")
    return applyRead(named<ContentVerticalAlignment>(value, {{"center", ContentVerticalAlignment::Center},
                                                             {"top", ContentVerticalAlignment::Top},
                                                             {"bottom", ContentVerticalAlignment::Bottom},
                                                             {"fill", ContentVerticalAlignment::Fill}}),
                     [&](auto a) { control->setContentVerticalAlignment(a); });
  return false;
}

// What text fields and text views share: keyboard, return key, secure entry.
bool setTextInputProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  // The cast asks for TextInput itself, so this works for whatever object has that type, without
  // naming the text field or text view classes.
  auto* input = dynamic_cast<TextInput*>(&object);
  if (!input) return false;
  if (key == "keyboardType")
    return applyRead(named<KeyboardType>(value, {{"default", KeyboardType::Default},
                                                 {"asciiCapable", KeyboardType::ASCIICapable},
                                                 {"numbersAndPunctuation", KeyboardType::NumbersAndPunctuation},
                                                 {"url", KeyboardType::URL},
                                                 {"numberPad", KeyboardType::NumberPad},
                                                 {"phonePad", KeyboardType::PhonePad},
                                                 {"namePhonePad", KeyboardType::NamePhonePad},
                                                 {"emailAddress", KeyboardType::EmailAddress},
                                                 {"decimalPad", KeyboardType::DecimalPad}}),
                     [&](auto t) { input->setKeyboardType(t); });
  if (key == "returnKeyType")
    return applyRead(named<ReturnKeyType>(value, {{"default", ReturnKeyType::Default},
                                                  {"go", ReturnKeyType::Go},
                                                  {"google", ReturnKeyType::Google},
                                                  {"join", ReturnKeyType::Join},
                                                  {"next", ReturnKeyType::Next},
                                                  {"route", ReturnKeyType::Route},
                                                  {"search", ReturnKeyType::Search},
                                                  {"send", ReturnKeyType::Send},
                                                  {"yahoo", ReturnKeyType::Yahoo},
                                                  {"done", ReturnKeyType::Done},
                                                  {"emergencyCall", ReturnKeyType::EmergencyCall}}),
                     [&](auto t) { input->setReturnKeyType(t); });
  if (key == "secureTextEntry" && value.is_boolean()) return input->setSecureTextEntry(value.get<bool>()), true;
  return false;
}

std::optional<TextFieldViewMode> viewModeFromValue(const Value& v) {
  return named<TextFieldViewMode>(v, {{"never", TextFieldViewMode::Never},
                                      {"whileEditing", TextFieldViewMode::WhileEditing},
                                      {"unlessEditing", TextFieldViewMode::UnlessEditing},
                                      {"always", TextFieldViewMode::Always}});
}

bool setTextFieldProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* field = dynamic_cast<TextField*>(&object);
  if (!field) return false;
  if (key == "text" && value.is_string()) return field->setText(value.get<std::string>()), true;
  if (key == "placeholder" && value.is_string()) return field->setPlaceholder(value.get<std::string>()), true;
  // From here on most keys use the same short form: a reader gives an optional, and applyRead both
  // sets the property and reports whether the value could be read.
  if (key == "font") return applyRead(nibFontFromValue(value), [&](auto f) { field->setFont(f); });
  if (key == "textColor") return applyRead(colorFromValue(value), [&](auto c) { field->setTextColor(c); });
  if (key == "textAlignment") return applyRead(alignmentFromValue(value), [&](auto a) { field->setTextAlignment(a); });
  if (key == "borderStyle")
    return applyRead(named<TextBorderStyle>(value, {{"none", TextBorderStyle::None},
                                                    {"line", TextBorderStyle::Line},
                                                    {"bezel", TextBorderStyle::Bezel},
                                                    {"roundedRect", TextBorderStyle::RoundedRect}}),
                     [&](auto b) { field->setBorderStyle(b); });
  if (key == "clearButtonMode")
    return applyRead(viewModeFromValue(value), [&](auto m) { field->setClearButtonMode(m); });
  if (key == "background") {
    auto img = imageFromValue(value);
    if (img) field->setBackground(img);
    return img != nullptr;
  }
  if (key == "clearsOnBeginEditing" && value.is_boolean())
    return field->setClearsOnBeginEditing(value.get<bool>()), true;
  if (key == "adjustsFontSizeToFitWidth" && value.is_boolean())
    return field->setAdjustsFontSizeToFitWidth(value.get<bool>()), true;
  if (key == "minimumFontSize" && value.is_number()) return field->setMinimumFontSize(value.get<double>()), true;
  return false;
}

bool setTextViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* tv = dynamic_cast<TextView*>(&object);
  if (!tv) return false;
  // The key "text" is also known to the label, text field and table cell setters. They do not get
  // in each other's way, because each first checks the class of the object.
  if (key == "text" && value.is_string()) return tv->setText(value.get<std::string>()), true;
  if (key == "font") return applyRead(nibFontFromValue(value), [&](auto f) { tv->setFont(f); });
  if (key == "textColor") return applyRead(colorFromValue(value), [&](auto c) { tv->setTextColor(c); });
  if (key == "textAlignment") return applyRead(alignmentFromValue(value), [&](auto a) { tv->setTextAlignment(a); });
  if (key == "editable" && value.is_boolean()) return tv->setEditable(value.get<bool>()), true;
  if (key == "selectable" && value.is_boolean()) return tv->setSelectable(value.get<bool>()), true;
  if (key == "textContainerInset")
    return applyRead(nibInsetsFromValue(value), [&](auto e) { tv->setTextContainerInset(e); });
  return false;
}

bool setScrollViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* sv = dynamic_cast<ScrollView*>(&object);
  if (!sv) return false;
  // Size and offset are arrays of two numbers, such as [320, 900], and the inset is an array of
  // four. Other lengths are refused.
  if (key == "contentSize") return applyRead(nibSizeFromValue(value), [&](auto s) { sv->setContentSize(s); });
  if (key == "contentOffset") return applyRead(nibPointFromValue(value), [&](auto p) { sv->setContentOffset(p); });
  if (key == "contentInset") return applyRead(nibInsetsFromValue(value), [&](auto e) { sv->setContentInset(e); });
  if (key == "pagingEnabled" && value.is_boolean()) return sv->setPagingEnabled(value.get<bool>()), true;
  if (key == "scrollEnabled" && value.is_boolean()) return sv->setScrollEnabled(value.get<bool>()), true;
  if (key == "bounces" && value.is_boolean()) return sv->setBounces(value.get<bool>()), true;
  if (key == "alwaysBounceVertical" && value.is_boolean()) return sv->setAlwaysBounceVertical(value.get<bool>()), true;
  if (key == "alwaysBounceHorizontal" && value.is_boolean())
    return sv->setAlwaysBounceHorizontal(value.get<bool>()), true;
  if (key == "showsHorizontalScrollIndicator" && value.is_boolean())
    return sv->setShowsHorizontalScrollIndicator(value.get<bool>()), true;
  if (key == "showsVerticalScrollIndicator" && value.is_boolean())
    return sv->setShowsVerticalScrollIndicator(value.get<bool>()), true;
  return false;
}

bool setTableViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* table = dynamic_cast<TableView*>(&object);
  if (!table) return false;
  // These heights are for the whole table. The height of a single static row is read elsewhere,
  // from a "height" key beside the cell's class.
  if (key == "rowHeight" && value.is_number()) return table->setRowHeight(value.get<double>()), true;
  if (key == "sectionHeaderHeight" && value.is_number())
    return table->setSectionHeaderHeight(value.get<double>()), true;
  if (key == "sectionFooterHeight" && value.is_number())
    return table->setSectionFooterHeight(value.get<double>()), true;
  // This is the line between rows. The plain or grouped style is not a property: it is read from
  // the entry when the table is made.
  if (key == "separatorStyle")
    return applyRead(
        named<TableViewCellSeparatorStyle>(value, {{"none", TableViewCellSeparatorStyle::None},
                                                   {"singleLine", TableViewCellSeparatorStyle::SingleLine}}),
        [&](auto s) { table->setSeparatorStyle(s); });
  if (key == "separatorColor") return applyRead(colorFromValue(value), [&](auto c) { table->setSeparatorColor(c); });
  if (key == "allowsSelection" && value.is_boolean()) return table->setAllowsSelection(value.get<bool>()), true;
  if (key == "allowsMultipleSelection" && value.is_boolean())
    return table->setAllowsMultipleSelection(value.get<bool>()), true;
  return false;
}

bool setTableCellProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* cell = dynamic_cast<TableViewCell*>(&object);
  if (!cell) return false;
  // Optional for a static cell but required for a prototype: makeObject reads the same key again
  // to know under which identifier to register the cell maker.
  if (key == "reuseIdentifier" && value.is_string()) return cell->setReuseIdentifier(value.get<std::string>()), true;
  if (key == "text" && value.is_string()) return cell->textLabel()->setText(value.get<std::string>()), true;
  if (key == "detailText" && value.is_string()) {
    // The detail label can be null, and the text is then refused instead of being dropped without
    // notice. The cell's style is chosen when the cell is made, so it must be one that has this
    // label.
    auto detail = cell->detailTextLabel();
    if (detail) detail->setText(value.get<std::string>());
    return detail != nullptr;
  }
  if (key == "image") {
    auto img = imageFromValue(value);
    if (img) cell->imageView()->setImage(img);
    return img != nullptr;
  }
  if (key == "accessoryType")
    return applyRead(named<TableViewCellAccessoryType>(
                         value, {{"none", TableViewCellAccessoryType::None},
                                 {"disclosureIndicator", TableViewCellAccessoryType::DisclosureIndicator},
                                 {"detailDisclosureButton", TableViewCellAccessoryType::DetailDisclosureButton},
                                 {"checkmark", TableViewCellAccessoryType::Checkmark},
                                 {"detailButton", TableViewCellAccessoryType::DetailButton}}),
                     [&](auto t) { cell->setAccessoryType(t); });
  if (key == "selectionStyle")
    return applyRead(named<TableViewCellSelectionStyle>(value, {{"none", TableViewCellSelectionStyle::None},
                                                                {"blue", TableViewCellSelectionStyle::Blue},
                                                                {"gray", TableViewCellSelectionStyle::Gray},
                                                                {"default", TableViewCellSelectionStyle::Default}}),
                     [&](auto s) { cell->setSelectionStyle(s); });
  return false;
}

// A collection view from a nib has a flow layout; these set it.
bool setCollectionViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* cv = dynamic_cast<CollectionView*>(&object);
  if (!cv) return false;
  if (key == "allowsSelection" && value.is_boolean()) return cv->setAllowsSelection(value.get<bool>()), true;
  if (key == "allowsMultipleSelection" && value.is_boolean())
    return cv->setAllowsMultipleSelection(value.get<bool>()), true;
  // The keys below belong to the layout and not to the view. A collection view made by a class
  // registered elsewhere may carry another layout; these keys are then refused, while the two
  // selection keys above still work.
  auto flow = std::dynamic_pointer_cast<CollectionViewFlowLayout>(cv->collectionViewLayout());
  if (!flow) return false;
  if (key == "itemSize") return applyRead(nibSizeFromValue(value), [&](auto s) { flow->setItemSize(s); });
  if (key == "minimumLineSpacing" && value.is_number()) return flow->setMinimumLineSpacing(value.get<double>()), true;
  if (key == "minimumInteritemSpacing" && value.is_number())
    return flow->setMinimumInteritemSpacing(value.get<double>()), true;
  if (key == "sectionInset") return applyRead(nibInsetsFromValue(value), [&](auto e) { flow->setSectionInset(e); });
  if (key == "headerReferenceSize")
    return applyRead(nibSizeFromValue(value), [&](auto s) { flow->setHeaderReferenceSize(s); });
  if (key == "footerReferenceSize")
    return applyRead(nibSizeFromValue(value), [&](auto s) { flow->setFooterReferenceSize(s); });
  if (key == "scrollDirection")
    return applyRead(
        named<CollectionViewScrollDirection>(value, {{"vertical", CollectionViewScrollDirection::Vertical},
                                                     {"horizontal", CollectionViewScrollDirection::Horizontal}}),
        [&](auto d) { flow->setScrollDirection(d); });
  return false;
}

// Pickers, sliders, switches, segments, page dots and the activity indicator.
bool setPickerAndControlProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  // The branches test one class after another, and each ends with a return, so at most one of them
  // handles the object. Their final return false passes keys such as "frame" or "enabled" on to
  // the more general setters.
  if (auto* picker = dynamic_cast<PickerView*>(&object)) {
    if (key == "showsSelectionIndicator" && value.is_boolean())
      return picker->setShowsSelectionIndicator(value.get<bool>()), true;
    return false;
  }
  if (auto* dp = dynamic_cast<DatePicker*>(&object)) {
    if (key == "datePickerMode")
      return applyRead(named<DatePickerMode>(value, {{"time", DatePickerMode::Time},
                                                     {"date", DatePickerMode::Date},
                                                     {"dateAndTime", DatePickerMode::DateAndTime},
                                                     {"countDownTimer", DatePickerMode::CountDownTimer}}),
                       [&](auto m) { dp->setDatePickerMode(m); });
    if (key == "minuteInterval" && value.is_number_integer()) return dp->setMinuteInterval(value.get<int>()), true;
    if (key == "countDownDuration" && value.is_number()) return dp->setCountDownDuration(value.get<double>()), true;
    return false;
  }
  if (auto* slider = dynamic_cast<Slider*>(&object)) {
    // Give the range before the value: properties apply in their order.
    if (key == "minimumValue" && value.is_number()) return slider->setMinimumValue(value.get<double>()), true;
    if (key == "maximumValue" && value.is_number()) return slider->setMaximumValue(value.get<double>()), true;
    if (key == "value" && value.is_number()) return slider->setValue(value.get<double>()), true;
    if (key == "continuous" && value.is_boolean()) return slider->setContinuous(value.get<bool>()), true;
    using SetImage = void (Slider::*)(ImagePtr, unsigned);
    // The three image setters share one signature, so the key picks a member pointer and the code
    // for states below is written once. For another key the pointer stays null and the slider
    // passes the key on.
    SetImage set = key == "minimumTrackImage"   ? &Slider::setMinimumTrackImage
                   : key == "maximumTrackImage" ? &Slider::setMaximumTrackImage
                   : key == "thumbImage"        ? &Slider::setThumbImage
                                                : nullptr;
    if (!set) return false;
    auto apply = [&](unsigned state, const Value& v) {
      auto img = imageFromValue(v);
      if (img) (slider->*set)(img, state);
      return img != nullptr;
    };
    // The same two forms as for buttons: a plain name sets the normal state, and an object gives
    // one image per state. States set before a bad one keep their images.
    if (!value.is_object()) return apply(ControlStateNormal, value);
    for (auto& [name, v] : value.items()) {
      auto state = stateFromName(name);
      if (!state || !apply(*state, v)) return false;
    }
    return true;
  }
  if (auto* sw = dynamic_cast<Switch*>(&object)) {
    if (key == "on" && value.is_boolean()) return sw->setOn(value.get<bool>()), true;
    if (key == "onTintColor") return applyRead(colorFromValue(value), [&](auto c) { sw->setOnTintColor(c); });
    return false;
  }
  if (auto* seg = dynamic_cast<SegmentedControl*>(&object)) {
    // The titles are checked before the old segments are removed, so a bad list leaves the control
    // as it was. Inserting at numberOfSegments() appends, which keeps the order of the array.
    if (key == "segments" && value.is_array()) {
      for (auto& t : value)
        if (!t.is_string()) return false;
      seg->removeAllSegments();
      for (auto& t : value) seg->insertSegmentWithTitle(t.get<std::string>(), seg->numberOfSegments());
      return true;
    }
    // The index is checked against the segments the control has at this moment, so "segments" must
    // be applied first. With three segments 0, 1, 2 and kNoSegment pass and 3 is refused; with no
    // segments yet, kNoSegment alone passes.
    if (key == "selectedSegmentIndex" && value.is_number_integer()) {
      long index = value.get<long>();
      if (index != SegmentedControl::kNoSegment && (index < 0 || index >= static_cast<long>(seg->numberOfSegments())))
        return false;
      return seg->setSelectedSegmentIndex(index), true;
    }
    if (key == "momentary" && value.is_boolean()) return seg->setMomentary(value.get<bool>()), true;
    return false;
  }
  if (auto* pc = dynamic_cast<PageControl*>(&object)) {
    if (key == "numberOfPages" && value.is_number_integer()) return pc->setNumberOfPages(value.get<long>()), true;
    if (key == "currentPage" && value.is_number_integer()) return pc->setCurrentPage(value.get<long>()), true;
    if (key == "hidesForSinglePage" && value.is_boolean()) return pc->setHidesForSinglePage(value.get<bool>()), true;
    if (key == "pageIndicatorTintColor")
      return applyRead(colorFromValue(value), [&](auto c) { pc->setPageIndicatorTintColor(c); });
    if (key == "currentPageIndicatorTintColor")
      return applyRead(colorFromValue(value), [&](auto c) { pc->setCurrentPageIndicatorTintColor(c); });
    return false;
  }
  if (auto* ai = dynamic_cast<ActivityIndicatorView*>(&object)) {
    if (key == "style")
      return applyRead(named<ActivityIndicatorViewStyle>(value, {{"whiteLarge", ActivityIndicatorViewStyle::WhiteLarge},
                                                                 {"white", ActivityIndicatorViewStyle::White},
                                                                 {"gray", ActivityIndicatorViewStyle::Gray}}),
                       [&](auto s) { ai->setActivityIndicatorViewStyle(s); });
    if (key == "color") return applyRead(colorFromValue(value), [&](auto c) { ai->setColor(c); });
    if (key == "hidesWhenStopped" && value.is_boolean()) return ai->setHidesWhenStopped(value.get<bool>()), true;
    // False is a real command here: it stops the indicator and does not merely leave it alone.
    if (key == "animating" && value.is_boolean()) {
      value.get<bool>() ? ai->startAnimating() : ai->stopAnimating();
      return true;
    }
    return false;
  }
  return false;
}

// A table's style, fixed when it is made: "plain" unless "grouped".
TableViewStyle tableStyle(const Value& entry) {
  // Read from the entry itself, beside "class", because the constructor needs it before properties
  // are applied. A missing or unknown style falls back to plain, where an unknown name in a
  // property would be refused.
  return named<TableViewStyle>(objectForKey(entry, "style"),
                               {{"plain", TableViewStyle::Plain}, {"grouped", TableViewStyle::Grouped}})
      .value_or(TableViewStyle::Plain);
}

// The failures reported here share one domain, code and message. Only the reason tells them apart,
// so it should name the object or key at fault.
OptError nibError(std::string reason) { return Error::make(kNibErrorDomain, 1, "界面文件无法读取", std::move(reason)); }

std::string describe(const Value& entry) {
  // Gives the words that follow "the object" in an error: 'okButton' in quotes when the entry has
  // an id, otherwise "of class Label", otherwise "without id".
  if (auto id = find(entry, "id"); id && id->is_string()) return "'" + id->get<std::string>() + "'";
  if (auto c = find(entry, "class"); c && c->is_string()) return "of class " + c->get<std::string>();
  return "without id";
}

}  // namespace

// --- ClassRegistry ---------------------------------------------------------------

ClassRegistry& ClassRegistry::shared() {
  // The first call builds the registry, once even when threads race for it. As it is not deleted,
  // code that runs while the process exits can still use it.
  static ClassRegistry* registry = new ClassRegistry();  // lives for the process
  return *registry;
}

ClassRegistry::ClassRegistry() {
  // Three ways to register: by type alone, with a lambda without parameters for a class that needs
  // arguments to be made, and with a lambda that takes the entry when construction depends on the
  // nib, as for a table's style. The lambda's parameters decide which overload is chosen.
  registerClass<View>("View");
  registerClass<Control>("Control");
  registerClass<Label>("Label");
  registerClass("Button", [] { return std::static_pointer_cast<Object>(Button::buttonWithType(ButtonType::Custom)); });
  registerClass("SystemButton",
                [] { return std::static_pointer_cast<Object>(Button::buttonWithType(ButtonType::System)); });
  registerClass<ImageView>("ImageView");
  registerClass<TextField>("TextField");
  registerClass<TextView>("TextView");
  registerClass<ScrollView>("ScrollView");
  // The table starts at the size of the main screen; a "frame" property, applied after it is made,
  // replaces that.
  registerClass("TableView", [](const Value& entry) {
    return std::static_pointer_cast<Object>(
        std::make_shared<TableView>(Screen::mainScreen()->bounds(), tableStyle(entry)));
  });
  registerClass("TableViewCell", [](const Value& entry) {
    auto style = named<TableViewCellStyle>(objectForKey(entry, "style"), {{"default", TableViewCellStyle::Default},
                                                                          {"value1", TableViewCellStyle::Value1},
                                                                          {"value2", TableViewCellStyle::Value2},
                                                                          {"subtitle", TableViewCellStyle::Subtitle}});
    return std::static_pointer_cast<Object>(
        std::make_shared<TableViewCell>(style.value_or(TableViewCellStyle::Default)));
  });
  // The flow layout given here is what lets setCollectionViewProperty accept "itemSize" and the
  // other layout keys. The frame stays empty until a property sets it.
  registerClass("CollectionView", [] {
    return std::static_pointer_cast<Object>(
        std::make_shared<CollectionView>(Rect{}, std::make_shared<CollectionViewFlowLayout>()));
  });
  registerClass<PickerView>("PickerView");
  registerClass<DatePicker>("DatePicker");
  registerClass<Switch>("Switch");
  registerClass<Slider>("Slider");
  registerClass<SegmentedControl>("SegmentedControl");
  registerClass<PageControl>("PageControl");
  registerClass<ActivityIndicatorView>("ActivityIndicatorView");
  registerClass<ViewController>("ViewController");
  registerClass("TableViewController", [](const Value& entry) {
    return std::static_pointer_cast<Object>(std::make_shared<TableViewController>(tableStyle(entry)));
  });
  registerClass<NavigationController>("NavigationController");
  registerClass<TabBarController>("TabBarController");
  registerClass<NavigationBar>("NavigationBar");
  registerClass<Toolbar>("Toolbar");
  registerClass<BarButtonItem>("BarButtonItem");
  // The order matters, because setProperty asks from the last one back to the first. The view
  // setter comes first here so that it is asked last, after the setters for particular classes.
  // Setters registered later by an app come before all of these and can take over a key.
  registerProperties(setViewProperty);
  registerProperties(setControllerProperty);
  registerProperties(setBarItemProperty);
  registerProperties(setImageViewProperty);
  registerProperties(setButtonProperty);
  registerProperties(setLabelProperty);
  registerProperties(setControlProperty);
  registerProperties(setTextInputProperty);
  registerProperties(setScrollViewProperty);
  registerProperties(setTextFieldProperty);
  registerProperties(setTextViewProperty);
  registerProperties(setTableViewProperty);
  registerProperties(setTableCellProperty);
  registerProperties(setCollectionViewProperty);
  registerProperties(setPickerAndControlProperty);
}

// Wraps the factory in one that ignores the entry, so the registry stores a single kind. The lock
// is left to the other overload, as taking it here too would lock the same mutex twice.
void ClassRegistry::registerClass(const std::string& name, Factory make) {
  registerClass(name, SpecFactory([make = std::move(make)](const Value&) { return make(); }));
}

void ClassRegistry::registerClass(const std::string& name, SpecFactory make) {
  // Registering a name again replaces the earlier factory, so an app can put its own class behind
  // a name such as "Button". Objects already made are not affected.
  std::lock_guard lock(mutex_);
  classes_[name] = std::move(make);
}

bool ClassRegistry::hasClass(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return classes_.count(name) > 0;
}

std::shared_ptr<Object> ClassRegistry::make(const std::string& name, const Value& entry) const {
  // The factory is copied under the lock and called after the lock is released, so a factory may
  // use the registry itself without a deadlock. Null means an unknown name or a factory that made
  // nothing; makeObject reports both as an unknown class.
  SpecFactory f;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    if (it == classes_.end()) return nullptr;
    f = it->second;
  }
  return f(entry);
}

void ClassRegistry::registerProperties(PropertySetter setter) {
  std::lock_guard lock(mutex_);
  setters_.push_back(std::move(setter));
}

bool ClassRegistry::setProperty(Object& object, const std::string& key, const Value& value, NibContext& context) const {
  // Works on a copy of the list for the same reason: a setter may call back into the registry, and
  // one registered during the call does not upset the loop.
  std::vector<PropertySetter> setters;
  {
    std::lock_guard lock(mutex_);
    setters = setters_;
  }
  // Newest first, and the first true ends the search. When a specific setter refuses a value,
  // older setters still get a chance at the key; false at the end means nobody took it.
  for (auto it = setters.rbegin(); it != setters.rend(); ++it)
    if ((*it)(object, key, value, context)) return true;
  return false;
}

// --- NibLoader -------------------------------------------------------------------

std::optional<NibContents> NibLoader::loadNibNamed(const std::string& name, const std::shared_ptr<Object>& owner,
                                                   OptError* error) {
  // Names are looked up below the "nibs" folder of the main bundle: "login" stands for
  // nibs/login.json. An empty path is how the bundle says there is none.
  auto path = Bundle::mainBundle()->pathForResource("nibs/" + name, "json");
  if (path.empty()) {
    if (error) *error = nibError("no nib named '" + name + "'");
    return std::nullopt;
  }
  return loadNibFile(path, owner, error);
}

std::optional<NibContents> NibLoader::loadNibFile(const std::filesystem::path& path,
                                                  const std::shared_ptr<Object>& owner, OptError* error) {
  // The read has an upper size limit. A failure to read, whatever its cause, is reported with the
  // file's name but without its folder.
  paths::ReadFailure failure{};
  auto text = paths::readWholeFile(path, paths::kMaximumDataFileBytes, &failure);
  if (!text) {
    if (error)
      *error = nibError("cannot read the nib " + path.filename().string() + ": " +
                        paths::describe(failure, paths::kMaximumDataFileBytes));
    return std::nullopt;
  }
  // A parse failure comes back as a discarded value, not as an exception, so it has to be tested
  // before the data is used.
  Value data = readJson(*text);
  if (data.is_discarded()) {
    if (error) *error = nibError("the nib " + path.filename().string() + " is not valid JSON");
    return std::nullopt;
  }
  return loadNib(data, owner, error);
}

std::shared_ptr<Object> NibLoader::makeObject(const Value& entry, NibContext& context, OptError& error) {
  // Makes one entry and everything below it. On null, error holds the reason; callers must pass
  // that null on at once and not put a message of their own over it.
  auto cls = find(entry, "class");
  if (!entry.is_object() || !cls || !cls->is_string()) {
    error = nibError("an object " + describe(entry) + " has no class");
    return nullptr;
  }
  // The factory sees the whole entry, so keys such as "style" work before any property is set.
  auto object = ClassRegistry::shared().make(cls->get<std::string>(), entry);
  if (!object) {
    error = nibError("unknown class '" + cls->get<std::string>() + "'");
    return nullptr;
  }
  // Ids must be unique across the context, which covers subviews and static cells as well. A
  // prototype cell has a context of its own, so it may reuse an id of the surrounding nib.
  if (auto id = find(entry, "id"); id && id->is_string()) {
    if (context.objects.count(id->get<std::string>())) {
      error = nibError("two objects have the id '" + id->get<std::string>() + "'");
      return nullptr;
    }
    context.objects[id->get<std::string>()] = object;
  }
  // Recorded before the children are made, so parents stand before their children. An entry A with
  // subviews B and C, where B holds D, gives A, B, D, C. connectOne counts through this list in
  // the same order, so moving this line would attach outlets and actions to the wrong objects.
  context.made.push_back(object);
  // "tag" may stand beside the class as a short form. It goes through the same setters and is
  // applied first, so a "tag" inside "properties" wins. A tag that is no integer fails the load.
  if (auto tag = find(entry, "tag")) {
    if (!tag->is_number_integer() || !ClassRegistry::shared().setProperty(*object, "tag", *tag, context)) {
      error = nibError("bad tag on the object " + describe(entry));
      return nullptr;
    }
  }
  if (auto props = find(entry, "properties"); props && props->is_object()) {
    // One key that nobody takes fails the whole load. The message prints the value too, since the
    // key may be right and only the type of the value wrong.
    for (auto& [key, value] : props->items())
      if (!ClassRegistry::shared().setProperty(*object, key, value, context)) {
        error = nibError("the object " + describe(entry) + " has no property '" + key + "' taking " + value.dump());
        return nullptr;
      }
  }
  if (auto subs = find(entry, "subviews"); subs && subs->is_array()) {
    auto view = std::dynamic_pointer_cast<View>(object);
    if (!view) {
      error = nibError("the object " + describe(entry) + " is not a view and cannot hold subviews");
      return nullptr;
    }
    // A cell's own views live in its content view.
    auto cell = std::dynamic_pointer_cast<TableViewCell>(view);
    // Collection view cells are treated like table cells: subviews go into the content view. For
    // other views the holder is the view itself.
    auto item = std::dynamic_pointer_cast<CollectionViewCell>(view);
    View& holder = cell ? *cell->contentView() : item ? *item->contentView() : *view;
    for (auto& sub : *subs) {
      // The child is built with its own subtree before it is added, so a failure further down
      // leaves it out of the holder.
      auto child = makeObject(sub, context, error);
      if (!child) return nullptr;
      auto childView = std::dynamic_pointer_cast<View>(child);
      if (!childView) {
        error = nibError("the subview " + describe(sub) + " is not a view");
        return nullptr;
      }
      holder.addSubview(childView);
    }
  }
  // Unlike "subviews", a "sections" value that is no array is an error and is not passed over.
  if (auto sections = find(entry, "sections")) {
    auto table = std::dynamic_pointer_cast<TableView>(object);
    if (!table || !sections->is_array()) {
      error = nibError("the object " + describe(entry) + " is no table and cannot hold sections");
      return nullptr;
    }
    std::vector<StaticTableSection> made;
    for (auto& section : *sections) {
      StaticTableSection out;
      // Runs the same step for both titles by pairing each key with the field it fills. A missing
      // title, or one that is no string, leaves the field at its default.
      for (auto [key, title] : {std::pair{"header", &out.headerTitle}, std::pair{"footer", &out.footerTitle}})
        if (auto t = find(section, key); t && t->is_string()) *title = t->get<std::string>();
      // An empty array that outlives the loop. It lets the loop below run over a reference in both
      // cases, without copying the cells, and a section without cells is allowed.
      static const Value kNoCells = Value::array();
      auto cells = find(section, "cells");
      for (auto& cellSpec : cells && cells->is_array() ? *cells : kNoCells) {
        // Static cells are made in the nib's own context, so their ids, outlets and actions work
        // like those of other objects in the nib, and they take their places in context.made.
        auto cell = std::dynamic_pointer_cast<TableViewCell>(makeObject(cellSpec, context, error));
        // Checked before the cell itself: a null cell with an error set means makeObject failed
        // and its message must be kept. A null cell without one means the object was made but is
        // of another class.
        if (error) return nullptr;
        if (!cell) {
          error = nibError("the static cell " + describe(cellSpec) + " is not a table view cell");
          return nullptr;
        }
        auto height = find(cellSpec, "height");
        // Both lists grow together, so rowHeights[i] belongs to cells[i]. -1 fills the place of a
        // cell that gives no height of its own.
        out.cells.push_back(cell);
        out.rowHeights.push_back(height && height->is_number() ? height->get<double>() : -1);
      }
      made.push_back(std::move(out));
    }
    // Handed over in one call after the sections are complete, so the table is not given part of
    // them when a later cell fails.
    table->setStaticSections(std::move(made));
  }
  if (auto prototypes = find(entry, "prototypes")) {
    auto table = std::dynamic_pointer_cast<TableView>(object);
    if (!table || !prototypes->is_array()) {
      error = nibError("the object " + describe(entry) + " is no table and cannot hold prototype cells");
      return nullptr;
    }
    // The trial cell goes through the full course, including its awakeFromNib, and is then
    // dropped. awakeFromNib of a prototype therefore runs once more than there are cells made for
    // rows.
    for (auto& prototype : *prototypes) {
      // Made once now, so a broken prototype fails the load and not a later row.
      if (!makePrototypeCell(prototype, error)) return nullptr;
      // The identifier is read from the JSON properties and not from the trial cell. Without one
      // the table could not ask for this prototype.
      auto props = find(prototype, "properties");
      auto id = props ? find(*props, "reuseIdentifier") : nullptr;
      if (!id || !id->is_string()) {
        error = nibError("the prototype cell " + describe(prototype) + " has no reuse identifier");
        return nullptr;
      }
      // The entry is captured by value, because the maker is called long after the parsed nib may
      // be gone. Each call builds a new cell from it with its own subviews, and gives null if that
      // fails.
      table->registerCellMaker(id->get<std::string>(), [prototype](const std::string&) {
        OptError ignored;
        return makePrototypeCell(prototype, ignored);
      });
    }
  }
  return object;
}

std::shared_ptr<TableViewCell> NibLoader::makePrototypeCell(const Value& entry, OptError& error) {
  // A fresh context for each cell keeps its ids apart from the nib and from other copies of the
  // same prototype, which would otherwise fail as duplicates.
  NibContext context;
  auto cell = std::dynamic_pointer_cast<TableViewCell>(makeObject(entry, context, error));
  // As with static cells, the error comes first so that the cast does not hide what makeObject
  // reported.
  if (error) return nullptr;
  if (!cell) {
    error = nibError("the prototype cell " + describe(entry) + " is not a table view cell");
    return nullptr;
  }
  // The cell's own views connect to the cell.
  context.owner = cell;
  // connect works on a list of top-level entries, so the single entry is wrapped in an array; the
  // wrapping is needed to match the one top-level object in this context.
  if (!connect(Value::array({entry}), context, error)) return nullptr;
  awake(context);
  return cell;
}

namespace {

bool connectOne(const Value& entry, NibContext& context, OptError& error, size_t& index) {
  // The index is shared by the whole recursion and moves on by one for each entry, which is what
  // pairs an entry with the object made from it. It must advance exactly once per call, whether or
  // not the entry has outlets or actions.
  auto object = context.made[index++];
  auto fail = [&](std::string why) {
    error = nibError(std::move(why));
    return false;
  };
  // "outlet" puts this object into the owner under the given name. It fails when there is no
  // owner, when the owner is not connectable, or when the owner refuses the object; the message is
  // the same for all three.
  if (auto outlet = find(entry, "outlet"); outlet && outlet->is_string()) {
    auto owner = std::dynamic_pointer_cast<NibConnectable>(context.owner);
    if (!owner || !owner->setOutlet(outlet->get<std::string>(), object))
      return fail("the owner has no outlet '" + outlet->get<std::string>() + "' for the object " + describe(entry));
  }
  // "outlets" works the other way: this object receives others, found by id. They may stand later
  // in the nib than this entry, which is why connecting waits until the objects have been made.
  if (auto outlets = find(entry, "outlets"); outlets && outlets->is_object()) {
    auto holder = std::dynamic_pointer_cast<NibConnectable>(object);
    for (auto& [name, target] : outlets->items()) {
      // This test also keeps the lookup with [] below from adding an empty entry for an unknown
      // id.
      if (!target.is_string() || !context.objects.count(target.get<std::string>()))
        return fail("the outlet '" + name + "' of " + describe(entry) + " names no object");
      if (!holder || !holder->setOutlet(name, context.objects[target.get<std::string>()]))
        return fail("the object " + describe(entry) + " has no outlet '" + name + "'");
    }
  }
  if (auto actions = find(entry, "actions"); actions && actions->is_array()) {
    for (auto& action : *actions) {
      auto selector = find(action, "selector");
      if (!selector || !selector->is_string()) return fail("an action of " + describe(entry) + " has no selector");
      // The owner is the target unless the action names another object by id. In a prototype cell
      // the owner is the cell itself.
      std::shared_ptr<Object> target = context.owner;
      if (auto t = find(action, "target"); t && t->is_string()) {
        auto it = context.objects.find(t->get<std::string>());
        if (it == context.objects.end()) return fail("an action of " + describe(entry) + " names no target object");
        target = it->second;
      }
      auto connectable = std::dynamic_pointer_cast<NibConnectable>(target);
      std::string name = selector->get<std::string>();
      // The action is looked up now only to check that it exists, so a misspelt selector fails the
      // load and not the first tap.
      if (!connectable || !connectable->actionNamed(name))
        return fail("the target of " + describe(entry) + " has no action '" + name + "'");
      // The closures below must not keep the target alive. The target often owns the control,
      // directly or through its view, and a strong pointer in the control would then form a cycle
      // that is not freed.
      std::weak_ptr<Object> weakTarget = target;
      if (auto control = std::dynamic_pointer_cast<Control>(object)) {
        // A control that reports changes of its value, such as a slider, needs "event":
        // "valueChanged", since an action without an event listens for touchUpInside.
        std::string eventName = "touchUpInside";
        if (auto e = find(action, "event"); e && e->is_string()) eventName = e->get<std::string>();
        auto event = controlEventFromName(eventName);
        if (!event) return fail("unknown control event '" + eventName + "'");
        control->addTarget(
            weakTarget,
            [weakTarget, name](Control& sender) {
              // The target is locked and the name looked up again at each event. When the target
              // has gone, the event does nothing.
              if (auto t = std::dynamic_pointer_cast<NibConnectable>(weakTarget.lock()))
                if (auto m = t->actionNamed(name)) m(&sender);
            },
            *event);
      } else if (auto item = std::dynamic_pointer_cast<BarButtonItem>(object)) {
        // A bar item has no choice of events, so an "event" key in its action is not read.
        item->setTarget(weakTarget, [weakTarget, name](BarButtonItem& sender) {
          if (auto t = std::dynamic_pointer_cast<NibConnectable>(weakTarget.lock()))
            if (auto m = t->actionNamed(name)) m(&sender);
        });
      } else {
        // An object of another kind that lists actions fails the load, so that an action which
        // could not be sent does not go unnoticed.
        return fail("the object " + describe(entry) + " sends no actions");
      }
    }
  }
  // Subviews first and then the cells of the sections, as in makeObject. A new key that holds
  // child objects has to be added to both functions at the same place. Prototypes are left out on
  // purpose: they are made and connected in contexts of their own and have no place in this
  // context.made.
  if (auto subs = find(entry, "subviews"); subs && subs->is_array())
    for (auto& sub : *subs)
      if (!connectOne(sub, context, error, index)) return false;
  if (auto sections = find(entry, "sections"); sections && sections->is_array())
    for (auto& section : *sections)
      if (auto cells = find(section, "cells"); cells && cells->is_array())
        for (auto& cell : *cells)
          if (!connectOne(cell, context, error, index)) return false;
  return true;
}

}  // namespace

bool NibLoader::connect(const Value& entries, NibContext& context, OptError& error) {
  size_t index = 0;
  for (auto& entry : entries) {
    // Guards the read at the start of connectOne. One entry may use up many places, so index
    // counts objects and not top-level entries.
    if (index >= context.made.size()) return false;
    if (!connectOne(entry, context, error, index)) return false;
  }
  return true;
}

void NibLoader::awake(NibContext& context) {
  // Runs after connect, so an object can use its outlets in awakeFromNib, and so can the objects
  // it reaches through them. Parents come before their children. The owner of a nib is not in this
  // list and gets no call, while a prototype's cell is in it and does.
  for (auto& o : context.made)
    if (auto c = std::dynamic_pointer_cast<NibConnectable>(o)) c->awakeFromNib();
}

std::optional<NibContents> NibLoader::loadNib(const Value& data, const std::shared_ptr<Object>& owner,
                                              OptError* error) {
  OptError err;
  // The single way out: it copies err to the caller on success as well, so an error left over from
  // an earlier call is cleared. A set err overrides whatever contents were passed in.
  auto finish = [&](std::optional<NibContents> out) {
    if (error) *error = err;
    return err ? std::nullopt : out;
  };
  // An empty array is a valid nib and gives empty contents; a missing one is an error.
  auto objects = find(data, "objects");
  if (!objects || !objects->is_array()) {
    err = nibError("a nib needs an array of objects");
    return finish(std::nullopt);
  }
  NibContext context;
  context.owner = owner;
  NibContents out;
  // The top-level list follows the order in the file and holds each object strongly, with or
  // without an id. Nested objects are reached through their parents.
  for (auto& entry : *objects) {
    auto object = makeObject(entry, context, err);
    if (!object) return finish(std::nullopt);
    out.topLevelObjects.push_back(object);
  }
  if (!connect(*objects, context, err)) return finish(std::nullopt);
  awake(context);
  // Lets the caller find objects by id at any depth, static cells included. Objects without an id
  // are missing here, and so are the views inside prototype cells.
  out.objects = context.objects;
  return finish(std::move(out));
}

}  // namespace kit
