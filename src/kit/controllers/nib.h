#pragma once
// Nibs as data: JSON files under resources/nibs/ that describe objects (a
// class from the registry by name, properties, tags, subviews), outlets and
// actions by name. Loading makes the top-level objects in order and
// connects them to an owner.
//
//   { "objects": [ { "class": "View", "id": "root", "outlet": "view",
//                    "properties": { "frame": [0, 0, 320, 568], "backgroundColor": "#E7E7E7" },
//                    "subviews": [ { "class": "Button", "outlet": "okButton",
//                                    "properties": { "title": "确定" },
//                                    "actions": [ { "event": "touchUpInside", "selector": "okTapped" } ] } ] } ] }
//
// "outlet" connects the object to the owner's outlet of that name;
// "outlets" ({ name: object id }) connect other objects to this one; an
// action's "target" is an object id (the owner when absent).
//
// A table or collection view cell's subviews go into its content view.
//
// "style" is read when the object is made: "plain" or "grouped" for a
// TableView or TableViewController (its own table when the scene gives
// none), "default", "value1", "value2" or "subtitle" for a
// TableViewCell. A cell's subviews (table or collection view cell) go into
// its content view. A TableView
// may hold static "sections", each { "header": ..., "footer": ..., "cells":
// [ cell objects, each with an optional "height" ] }; those cells are kept
// for the table's life. A TableView may also hold "prototypes": cell
// objects with a reuse identifier; dequeuing that identifier makes a new
// cell from the description, whose views' outlets and actions connect to
// the cell.
//
// Kit classes by name: View, Control, Label, Button, SystemButton,
// ImageView, TextField, TextView, ScrollView, TableView, TableViewCell,
// CollectionView (flow layout), PickerView, DatePicker, Slider, Switch,
// SegmentedControl, PageControl, ActivityIndicatorView, ViewController,
// TableViewController, NavigationController, TabBarController,
// NavigationBar, Toolbar, BarButtonItem. Application classes register
// themselves (and setters for their own properties) in the shared registry
// before a nib names them.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/graphics/geometry.h"

namespace kit {

class TableViewCell;

// An object that nibs can connect: outlets and actions by name.
class NibConnectable {
 public:
  using ActionMethod = std::function<void(Object* sender)>;
  virtual ~NibConnectable() = default;

  // Connects an outlet; false for a name this object does not have.
  virtual bool setOutlet(const std::string& name, const std::shared_ptr<Object>& object);
  // The method an action names; empty when there is none.
  virtual ActionMethod actionNamed(const std::string& name);
  // Called once every object of the nib is made and connected.
  virtual void awakeFromNib() {}

  // Registration helpers for subclasses (usually in their constructor).
  template <class T>
  void bindOutlet(const std::string& name, std::shared_ptr<T>& member) {
    outlets_[name] = [&member](const std::shared_ptr<Object>& o) {
      auto typed = std::dynamic_pointer_cast<T>(o);
      if (!typed && o) return false;
      member = typed;
      return true;
    };
  }
  template <class T>
  void bindOutlet(const std::string& name, std::weak_ptr<T>& member) {
    outlets_[name] = [&member](const std::shared_ptr<Object>& o) {
      auto typed = std::dynamic_pointer_cast<T>(o);
      if (!typed && o) return false;
      member = typed;
      return true;
    };
  }
  void bindAction(const std::string& name, ActionMethod method) { actions_[name] = std::move(method); }

 private:
  std::map<std::string, std::function<bool(const std::shared_ptr<Object>&)>> outlets_;
  std::map<std::string, ActionMethod> actions_;
};

struct NibContext;

// Classes nibs and storyboards can name, and the properties they can set.
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;
  // Makes the object from its whole description (for what is fixed at
  // creation, such as a table's style).
  using SpecFactory = std::function<std::shared_ptr<Object>(const Value& entry)>;
  // Sets one property; false when the key is not one it knows.
  using PropertySetter =
      std::function<bool(Object& object, const std::string& key, const Value& value, NibContext& context)>;

  // One registry for the process; the kit classes are registered in it.
  static ClassRegistry& shared();

  void registerClass(const std::string& name, Factory make);
  void registerClass(const std::string& name, SpecFactory make);
  template <class T>
  void registerClass(const std::string& name) {
    registerClass(name, [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
  }
  bool hasClass(const std::string& name) const;
  std::shared_ptr<Object> make(const std::string& name, const Value& entry = Value::object()) const;
  // Setters are tried newest first.
  void registerProperties(PropertySetter setter);
  bool setProperty(Object& object, const std::string& key, const Value& value, NibContext& context) const;

 private:
  ClassRegistry();
  mutable std::mutex mutex_;
  std::map<std::string, SpecFactory> classes_;
  std::vector<PropertySetter> setters_;
};

// What a load has made so far, for setters that refer to other objects.
struct NibContext {
  std::shared_ptr<Object> owner;
  std::map<std::string, std::shared_ptr<Object>> objects;
  std::vector<std::shared_ptr<Object>> made;  // every object, in order
};

struct NibContents {
  std::vector<std::shared_ptr<Object>> topLevelObjects;
  std::map<std::string, std::shared_ptr<Object>> objects;  // by id
};

class NibLoader {
 public:
  // resources/nibs/<name>.json under the main bundle.
  static std::optional<NibContents> loadNibNamed(const std::string& name, const std::shared_ptr<Object>& owner,
                                                 OptError* error = nullptr);
  static std::optional<NibContents> loadNibFile(const std::filesystem::path& path, const std::shared_ptr<Object>& owner,
                                                OptError* error = nullptr);
  static std::optional<NibContents> loadNib(const Value& data, const std::shared_ptr<Object>& owner,
                                            OptError* error = nullptr);
  // One object description (and its subviews) inside a load.
  static std::shared_ptr<Object> makeObject(const Value& entry, NibContext& context, OptError& error);
  // Outlets and actions of every described object, then awakeFromNib.
  static bool connect(const Value& entries, NibContext& context, OptError& error);
  static void awake(NibContext& context);
  // A new cell from a table's prototype: its views' outlets and actions
  // connect to the cell itself.
  static std::shared_ptr<TableViewCell> makePrototypeCell(const Value& entry, OptError& error);
};

inline constexpr const char* kNibErrorDomain = "kit.nib";

// Readers of property values shared by setters: colours as "#RRGGBB",
// "#RRGGBBAA" or [r, g, b(, a)] in 0...255 (alpha 0...1), or a name
// ("white", "clear" ...); rectangles as [x, y, w, h].
std::optional<Color> colorFromValue(const Value& v);
std::optional<Rect> nibRectFromValue(const Value& v);
// Sizes and points as [a, b]; insets as [top, left, bottom, right].
std::optional<Size> nibSizeFromValue(const Value& v);
std::optional<Point> nibPointFromValue(const Value& v);
std::optional<EdgeInsets> nibInsetsFromValue(const Value& v);
// A font as a size, or { "size": 15, "bold": true }.
std::optional<Font> nibFontFromValue(const Value& v);

}  // namespace kit
