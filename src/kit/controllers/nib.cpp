#include "kit/controllers/nib.h"

#include <fstream>
#include <sstream>

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/controllers/toolbar.h"
#include "kit/foundation/bundle.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

namespace kit {

// --- NibConnectable ------------------------------------------------------------

bool NibConnectable::setOutlet(const std::string& name, const std::shared_ptr<Object>& object) {
  auto it = outlets_.find(name);
  return it != outlets_.end() && it->second(object);
}

NibConnectable::ActionMethod NibConnectable::actionNamed(const std::string& name) {
  auto it = actions_.find(name);
  return it == actions_.end() ? ActionMethod{} : it->second;
}

// --- Value readers ---------------------------------------------------------------

std::optional<Color> colorFromValue(const Value& v) {
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    for (auto& c : v)
      if (!c.is_number()) return std::nullopt;
    double a = v.size() == 4 ? v[3].get<double>() : 1.0;
    return Color::rgba(v[0].get<double>() / 255, v[1].get<double>() / 255, v[2].get<double>() / 255, a);
  }
  if (!v.is_string()) return std::nullopt;
  std::string s = v.get<std::string>();
  static const std::map<std::string, Color> named = {
      {"white", Color::whiteColor()},   {"black", Color::blackColor()},   {"clear", Color::clearColor()},
      {"red", Color::redColor()},       {"green", Color::greenColor()},   {"blue", Color::blueColor()},
      {"gray", Color::grayColor()},     {"lightGray", Color::lightGrayColor()},
      {"darkGray", Color::darkGrayColor()}, {"orange", Color::orangeColor()}};
  if (auto it = named.find(s); it != named.end()) return it->second;
  if (s.size() != 7 && s.size() != 9) return std::nullopt;
  if (s[0] != '#') return std::nullopt;
  unsigned parts[4] = {0, 0, 0, 255};
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    unsigned value = 0;
    for (size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
      char c = s[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    parts[i] = value;
  }
  return Color::rgba(parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3] / 255.0);
}

std::optional<Rect> nibRectFromValue(const Value& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  for (auto& c : v)
    if (!c.is_number()) return std::nullopt;
  return Rect(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>());
}

namespace {

std::optional<Font> fontFromValue(const Value& v) {
  if (v.is_number()) return Font::systemFontOfSize(v.get<double>());
  if (!v.is_object()) return std::nullopt;
  auto size = find(v, "size");
  if (!size || !size->is_number()) return std::nullopt;
  auto bold = find(v, "bold");
  return bold && bold->is_boolean() && bold->get<bool>() ? Font::boldSystemFontOfSize(size->get<double>())
                                                          : Font::systemFontOfSize(size->get<double>());
}

std::optional<TextAlignment> alignmentFromValue(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  static const std::map<std::string, TextAlignment> m = {{"left", TextAlignment::Left},
                                                         {"center", TextAlignment::Center},
                                                         {"right", TextAlignment::Right},
                                                         {"justified", TextAlignment::Justified},
                                                         {"natural", TextAlignment::Natural}};
  auto it = m.find(v.get<std::string>());
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<ContentMode> contentModeFromValue(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  static const std::map<std::string, ContentMode> m = {
      {"scaleToFill", ContentMode::ScaleToFill}, {"scaleAspectFit", ContentMode::ScaleAspectFit},
      {"scaleAspectFill", ContentMode::ScaleAspectFill}, {"center", ContentMode::Center},
      {"top", ContentMode::Top}, {"bottom", ContentMode::Bottom}, {"left", ContentMode::Left},
      {"right", ContentMode::Right}};
  auto it = m.find(v.get<std::string>());
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<unsigned> controlEventFromName(const std::string& name) {
  static const std::map<std::string, unsigned> m = {
      {"touchDown", ControlEventTouchDown},         {"touchUpInside", ControlEventTouchUpInside},
      {"touchUpOutside", ControlEventTouchUpOutside}, {"touchCancel", ControlEventTouchCancel},
      {"valueChanged", ControlEventValueChanged},   {"editingDidBegin", ControlEventEditingDidBegin},
      {"editingChanged", ControlEventEditingChanged}, {"editingDidEnd", ControlEventEditingDidEnd},
      {"editingDidEndOnExit", ControlEventEditingDidEndOnExit}};
  auto it = m.find(name);
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

std::optional<unsigned> stateFromName(const std::string& name) {
  static const std::map<std::string, unsigned> m = {{"normal", ControlStateNormal},
                                                    {"highlighted", ControlStateHighlighted},
                                                    {"selected", ControlStateSelected},
                                                    {"disabled", ControlStateDisabled}};
  auto it = m.find(name);
  return it == m.end() ? std::nullopt : std::optional(it->second);
}

ImagePtr imageFromValue(const Value& v) { return v.is_string() ? Image::imageNamed(v.get<std::string>()) : nullptr; }

unsigned autoresizingFromValue(const Value& v) {
  static const std::map<std::string, unsigned> m = {{"flexibleLeftMargin", ViewAutoresizingFlexibleLeftMargin},
                                                    {"flexibleWidth", ViewAutoresizingFlexibleWidth},
                                                    {"flexibleRightMargin", ViewAutoresizingFlexibleRightMargin},
                                                    {"flexibleTopMargin", ViewAutoresizingFlexibleTopMargin},
                                                    {"flexibleHeight", ViewAutoresizingFlexibleHeight},
                                                    {"flexibleBottomMargin", ViewAutoresizingFlexibleBottomMargin}};
  unsigned mask = 0;
  if (v.is_array())
    for (auto& e : v)
      if (e.is_string())
        if (auto it = m.find(e.get<std::string>()); it != m.end()) mask |= it->second;
  return mask;
}

// Properties every view has.
bool setViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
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
  if (key == "tag" && value.is_number_integer()) return view->setTag(value.get<int>()), true;
  if (key == "hidden" && value.is_boolean()) return view->setHidden(value.get<bool>()), true;
  if (key == "alpha" && value.is_number()) return view->setAlpha(value.get<double>()), true;
  if (key == "opaque" && value.is_boolean()) return view->setOpaque(value.get<bool>()), true;
  if (key == "clipsToBounds" && value.is_boolean()) return view->setClipsToBounds(value.get<bool>()), true;
  if (key == "userInteractionEnabled" && value.is_boolean())
    return view->setUserInteractionEnabled(value.get<bool>()), true;
  if (key == "autoresizingMask" && value.is_array()) return view->setAutoresizingMask(autoresizingFromValue(value)), true;
  if (key == "contentMode") {
    auto m = contentModeFromValue(value);
    if (m) view->setContentMode(*m);
    return m.has_value();
  }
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
  if (key == "text" && value.is_string()) return label->setText(value.get<std::string>()), true;
  if (key == "font") {
    auto f = fontFromValue(value);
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
  if (key == "font") {
    auto f = fontFromValue(value);
    if (f) button->titleLabel()->setFont(*f);
    return f.has_value();
  }
  if (key == "enabled" && value.is_boolean()) return button->setEnabled(value.get<bool>()), true;
  if (key == "selected" && value.is_boolean()) return button->setSelected(value.get<bool>()), true;
  return false;
}

bool setImageViewProperty(Object& object, const std::string& key, const Value& value, NibContext&) {
  auto* iv = dynamic_cast<ImageView*>(&object);
  if (!iv) return false;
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
  if (key == "style" && value.is_string()) {
    auto s = value.get<std::string>();
    if (s == "plain") return item->setStyle(BarButtonItemStyle::Plain), true;
    if (s == "bordered") return item->setStyle(BarButtonItemStyle::Bordered), true;
    if (s == "done") return item->setStyle(BarButtonItemStyle::Done), true;
  }
  return false;
}

OptError nibError(std::string reason) {
  return Error::make(kNibErrorDomain, 1, "界面文件无法读取", std::move(reason));
}

std::string describe(const Value& spec) {
  if (auto id = find(spec, "id"); id && id->is_string()) return "'" + id->get<std::string>() + "'";
  if (auto c = find(spec, "class"); c && c->is_string()) return "of class " + c->get<std::string>();
  return "without id";
}

}  // namespace

// --- ClassRegistry ---------------------------------------------------------------

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry* registry = new ClassRegistry();  // lives for the process
  return *registry;
}

ClassRegistry::ClassRegistry() {
  registerClass<View>("View");
  registerClass<Control>("Control");
  registerClass<Label>("Label");
  registerClass("Button", [] { return std::static_pointer_cast<Object>(Button::buttonWithType(ButtonType::Custom)); });
  registerClass("SystemButton", [] { return std::static_pointer_cast<Object>(Button::buttonWithType(ButtonType::System)); });
  registerClass<ImageView>("ImageView");
  registerClass<ViewController>("ViewController");
  registerClass<NavigationController>("NavigationController");
  registerClass<TabBarController>("TabBarController");
  registerClass<NavigationBar>("NavigationBar");
  registerClass<Toolbar>("Toolbar");
  registerClass<BarButtonItem>("BarButtonItem");
  registerProperties(setViewProperty);
  registerProperties(setControllerProperty);
  registerProperties(setBarItemProperty);
  registerProperties(setImageViewProperty);
  registerProperties(setButtonProperty);
  registerProperties(setLabelProperty);
}

void ClassRegistry::registerClass(const std::string& name, Factory make) {
  std::lock_guard lock(mutex_);
  classes_[name] = std::move(make);
}

bool ClassRegistry::hasClass(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return classes_.count(name) > 0;
}

std::shared_ptr<Object> ClassRegistry::make(const std::string& name) const {
  Factory f;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    if (it == classes_.end()) return nullptr;
    f = it->second;
  }
  return f();
}

void ClassRegistry::registerProperties(PropertySetter setter) {
  std::lock_guard lock(mutex_);
  setters_.push_back(std::move(setter));
}

bool ClassRegistry::setProperty(Object& object, const std::string& key, const Value& value, NibContext& context) const {
  std::vector<PropertySetter> setters;
  {
    std::lock_guard lock(mutex_);
    setters = setters_;
  }
  for (auto it = setters.rbegin(); it != setters.rend(); ++it)
    if ((*it)(object, key, value, context)) return true;
  return false;
}

// --- NibLoader -------------------------------------------------------------------

std::optional<NibContents> NibLoader::loadNibNamed(const std::string& name, const std::shared_ptr<Object>& owner,
                                                   OptError* error) {
  auto path = Bundle::mainBundle()->pathForResource("nibs/" + name, "json");
  if (path.empty()) {
    if (error) *error = nibError("no nib named '" + name + "'");
    return std::nullopt;
  }
  return loadNibFile(path, owner, error);
}

std::optional<NibContents> NibLoader::loadNibFile(const std::filesystem::path& path,
                                                  const std::shared_ptr<Object>& owner, OptError* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = nibError("cannot read the nib " + path.filename().string());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  Value data = Value::parse(text.str(), nullptr, false);
  if (data.is_discarded()) {
    if (error) *error = nibError("the nib " + path.filename().string() + " is not valid JSON");
    return std::nullopt;
  }
  return loadNib(data, owner, error);
}

std::shared_ptr<Object> NibLoader::makeObject(const Value& spec, NibContext& context, OptError& error) {
  auto cls = find(spec, "class");
  if (!spec.is_object() || !cls || !cls->is_string()) {
    error = nibError("an object " + describe(spec) + " has no class");
    return nullptr;
  }
  auto object = ClassRegistry::shared().make(cls->get<std::string>());
  if (!object) {
    error = nibError("unknown class '" + cls->get<std::string>() + "'");
    return nullptr;
  }
  if (auto id = find(spec, "id"); id && id->is_string()) {
    if (context.objects.count(id->get<std::string>())) {
      error = nibError("two objects have the id '" + id->get<std::string>() + "'");
      return nullptr;
    }
    context.objects[id->get<std::string>()] = object;
  }
  context.made.push_back(object);
  if (auto tag = find(spec, "tag")) {
    if (!tag->is_number_integer() || !ClassRegistry::shared().setProperty(*object, "tag", *tag, context)) {
      error = nibError("bad tag on the object " + describe(spec));
      return nullptr;
    }
  }
  if (auto props = find(spec, "properties"); props && props->is_object()) {
    for (auto& [key, value] : props->items())
      if (!ClassRegistry::shared().setProperty(*object, key, value, context)) {
        error = nibError("the object " + describe(spec) + " has no property '" + key + "' taking " + value.dump());
        return nullptr;
      }
  }
  if (auto subs = find(spec, "subviews"); subs && subs->is_array()) {
    auto view = std::dynamic_pointer_cast<View>(object);
    if (!view) {
      error = nibError("the object " + describe(spec) + " is not a view and cannot hold subviews");
      return nullptr;
    }
    for (auto& sub : *subs) {
      auto child = makeObject(sub, context, error);
      if (!child) return nullptr;
      auto childView = std::dynamic_pointer_cast<View>(child);
      if (!childView) {
        error = nibError("the subview " + describe(sub) + " is not a view");
        return nullptr;
      }
      view->addSubview(childView);
    }
  }
  return object;
}

namespace {

bool connectOne(const Value& spec, NibContext& context, OptError& error, size_t& index) {
  auto object = context.made[index++];
  auto fail = [&](std::string why) {
    error = nibError(std::move(why));
    return false;
  };
  if (auto outlet = find(spec, "outlet"); outlet && outlet->is_string()) {
    auto owner = std::dynamic_pointer_cast<NibConnectable>(context.owner);
    if (!owner || !owner->setOutlet(outlet->get<std::string>(), object))
      return fail("the owner has no outlet '" + outlet->get<std::string>() + "' for the object " + describe(spec));
  }
  if (auto outlets = find(spec, "outlets"); outlets && outlets->is_object()) {
    auto holder = std::dynamic_pointer_cast<NibConnectable>(object);
    for (auto& [name, target] : outlets->items()) {
      if (!target.is_string() || !context.objects.count(target.get<std::string>()))
        return fail("the outlet '" + name + "' of " + describe(spec) + " names no object");
      if (!holder || !holder->setOutlet(name, context.objects[target.get<std::string>()]))
        return fail("the object " + describe(spec) + " has no outlet '" + name + "'");
    }
  }
  if (auto actions = find(spec, "actions"); actions && actions->is_array()) {
    for (auto& action : *actions) {
      auto selector = find(action, "selector");
      if (!selector || !selector->is_string()) return fail("an action of " + describe(spec) + " has no selector");
      std::shared_ptr<Object> target = context.owner;
      if (auto t = find(action, "target"); t && t->is_string()) {
        auto it = context.objects.find(t->get<std::string>());
        if (it == context.objects.end()) return fail("an action of " + describe(spec) + " names no target object");
        target = it->second;
      }
      auto connectable = std::dynamic_pointer_cast<NibConnectable>(target);
      std::string name = selector->get<std::string>();
      if (!connectable || !connectable->actionNamed(name))
        return fail("the target of " + describe(spec) + " has no action '" + name + "'");
      std::weak_ptr<Object> weakTarget = target;
      if (auto control = std::dynamic_pointer_cast<Control>(object)) {
        std::string eventName = "touchUpInside";
        if (auto e = find(action, "event"); e && e->is_string()) eventName = e->get<std::string>();
        auto event = controlEventFromName(eventName);
        if (!event) return fail("unknown control event '" + eventName + "'");
        control->addTarget(weakTarget, [weakTarget, name](Control& sender) {
          if (auto t = std::dynamic_pointer_cast<NibConnectable>(weakTarget.lock()))
            if (auto m = t->actionNamed(name)) m(&sender);
        }, *event);
      } else if (auto item = std::dynamic_pointer_cast<BarButtonItem>(object)) {
        item->setTarget(weakTarget, [weakTarget, name](BarButtonItem& sender) {
          if (auto t = std::dynamic_pointer_cast<NibConnectable>(weakTarget.lock()))
            if (auto m = t->actionNamed(name)) m(&sender);
        });
      } else {
        return fail("the object " + describe(spec) + " sends no actions");
      }
    }
  }
  if (auto subs = find(spec, "subviews"); subs && subs->is_array())
    for (auto& sub : *subs)
      if (!connectOne(sub, context, error, index)) return false;
  return true;
}

}  // namespace

bool NibLoader::connect(const Value& specs, NibContext& context, OptError& error) {
  size_t index = 0;
  for (auto& spec : specs) {
    if (index >= context.made.size()) return false;
    if (!connectOne(spec, context, error, index)) return false;
  }
  return true;
}

void NibLoader::awake(NibContext& context) {
  for (auto& o : context.made)
    if (auto c = std::dynamic_pointer_cast<NibConnectable>(o)) c->awakeFromNib();
}

std::optional<NibContents> NibLoader::loadNib(const Value& data, const std::shared_ptr<Object>& owner, OptError* error) {
  OptError err;
  auto finish = [&](std::optional<NibContents> out) {
    if (error) *error = err;
    return err ? std::nullopt : out;
  };
  auto objects = find(data, "objects");
  if (!objects || !objects->is_array()) {
    err = nibError("a nib needs an array of objects");
    return finish(std::nullopt);
  }
  NibContext context;
  context.owner = owner;
  NibContents out;
  for (auto& spec : *objects) {
    auto object = makeObject(spec, context, err);
    if (!object) return finish(std::nullopt);
    out.topLevelObjects.push_back(object);
  }
  if (!connect(*objects, context, err)) return finish(std::nullopt);
  awake(context);
  out.objects = context.objects;
  return finish(std::move(out));
}

}  // namespace kit
