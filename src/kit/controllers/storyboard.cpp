/*
 * Turns JSON scene descriptions into view controllers, their views and the moves between them.
 * storyboardWithData checks the scenes and indexes them by id;
 * instantiateViewControllerWithIdentifier makes a controller and marks it with its storyboard and
 * scene id, and loadViewOfScene and performSegue use that id later to find the scene again.
 * Objects are built by NibLoader, in the order makeObject, connect, awake where there are actions
 * to wire. Failures travel as OptError values, and an empty one means success.
 */
#include "kit/controllers/storyboard.h"

#include <algorithm>

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/value.h"

namespace kit {

namespace {
// All failures here share the domain and code 1, so only the reason tells them apart.
OptError storyboardError(std::string reason) {
  return Error::make(kStoryboardErrorDomain, 1, "界面文件无法读取", std::move(reason));
}

// The scene's navigation item: its title and bar button items, whose
// actions go to the scene's controller.
OptError applyNavigationItem(ViewController& vc, const Value& spec) {
  auto item = vc.navigationItem();
  if (auto title = find(spec, "title"); title && title->is_string()) item->setTitle(title->get<std::string>());
  for (const char* side : {"leftBarButtonItem", "rightBarButtonItem"}) {
    auto entry = find(spec, side);
    if (!entry) continue;
    // Each side gets its own context with the controller as owner, so connect and awake run for
    // this button alone.
    NibContext context;
    context.owner = vc.shared_from_this();
    OptError err;
    auto button = std::dynamic_pointer_cast<BarButtonItem>(NibLoader::makeObject(*entry, context, err));
    // Checked before the null test, so the loader's own reason wins over the general one below.
    if (err) return err;
    if (!button) return storyboardError(std::string("the ") + side + " is not a bar button item");
    // connect takes a list of top-level entries, hence the array around the single one.
    if (!NibLoader::connect(Value::array({*entry}), context, err)) return err;
    NibLoader::awake(context);
    if (std::string(side) == "leftBarButtonItem") item->setLeftBarButtonItem(button);
    else item->setRightBarButtonItem(button);
  }
  return std::nullopt;
}
}  // namespace

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name, OptError* error) {
  auto path = Bundle::mainBundle()->pathForResource("storyboards/" + name, "json");
  if (path.empty()) {
    if (error) *error = storyboardError("no storyboard named '" + name + "'");
    return nullptr;
  }
  paths::ReadFailure failure{};
  auto text = paths::readWholeFile(path, paths::kMaximumDataFileBytes, &failure);
  if (!text) {
    if (error)
      *error = storyboardError("cannot read the storyboard '" + name +
                               "': " + paths::describe(failure, paths::kMaximumDataFileBytes));
    return nullptr;
  }
  Value data = readJson(*text);
  // A syntax error comes back as a discarded value, not as an exception.
  if (data.is_discarded()) {
    if (error) *error = storyboardError("storyboard '" + name + "' is not valid JSON");
    return nullptr;
  }
  auto sb = storyboardWithData(std::move(data), error);
  // Only a storyboard loaded by name has one; storyboardWithData leaves it empty.
  if (sb) sb->name_ = name;
  return sb;
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithData(Value data, OptError* error) {
  auto scenes = find(data, "scenes");
  if (!scenes || !scenes->is_array()) {
    if (error) *error = storyboardError("a storyboard needs an array of scenes");
    return nullptr;
  }
  auto sb = std::make_shared<Storyboard>();
  for (auto& scene : *scenes) {
    auto id = find(scene, "id");
    auto controller = find(scene, "controller");
    if (!id || !id->is_string() || !controller || !controller->is_object()) {
      if (error) *error = storyboardError("every scene needs an id and a controller");
      return nullptr;
    }
    // The map would silently keep just one of two scenes with the same id, so a duplicate fails
    // the whole storyboard, as does a scene without an id or controller.
    if (sb->scenes_.count(id->get<std::string>())) {
      if (error) *error = storyboardError("two scenes have the id '" + id->get<std::string>() + "'");
      return nullptr;
    }
    sb->scenes_[id->get<std::string>()] = scene;
  }
  // The id isn't looked up here. An initial scene that doesn't exist shows up as "no scene" when
  // it is instantiated.
  if (auto initial = find(data, "initialScene"); initial && initial->is_string())
    sb->initial_ = initial->get<std::string>();
  // Moved last, since the lookups above still read from data.
  sb->data_ = std::move(data);
  if (error) *error = std::nullopt;
  return sb;
}

ViewControllerPtr Storyboard::instantiateInitialViewController(OptError* error) {
  if (initial_.empty()) {
    if (error) *error = storyboardError("the storyboard has no initial scene");
    return nullptr;
  }
  return instantiateViewControllerWithIdentifier(initial_, error);
}

ViewControllerPtr Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier, OptError* error) {
  auto fail = [&](std::string why) -> ViewControllerPtr {
    if (error) *error = storyboardError(std::move(why));
    return nullptr;
  };
  auto it = scenes_.find(identifier);
  if (it == scenes_.end()) return fail("no scene '" + identifier + "'");
  const Value& scene = it->second;
  // The lookup can be dereferenced unchecked because storyboardWithData admits no scene without a
  // controller object.
  const Value& entry = *find(scene, "controller");
  NibContext context;
  OptError err;
  // The controller is made like a nib object (class, properties, tag).
  auto object = NibLoader::makeObject(entry, context, err);
  if (!object) return fail(err ? err->failureReason : "scene '" + identifier + "' makes nothing");
  auto vc = std::dynamic_pointer_cast<ViewController>(object);
  if (!vc) return fail("the scene '" + identifier + "' does not make a view controller");
  // These two marks let the controller find its scene later, when its view is loaded or a segue is
  // performed; no view is built here.
  vc->storyboard_ = sharedAs<Storyboard>();
  vc->sceneIdentifier_ = identifier;
  if (auto item = find(scene, "navigationItem"); item && item->is_object())
    if (auto err2 = applyNavigationItem(*vc, *item)) return fail(err2->failureReason);
  if (auto root = find(scene, "rootScene"); root && root->is_string()) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
    if (!nav) return fail("the scene '" + identifier + "' has a root scene but no navigation controller");
    // The nested call gets the caller's error pointer and has already filled it on failure, so the
    // null is passed on without fail, which would overwrite the inner reason.
    auto child = instantiateViewControllerWithIdentifier(root->get<std::string>(), error);
    if (!child) return nullptr;
    nav->setViewControllers({child});
  }
  if (auto tabs = find(scene, "tabScenes"); tabs && tabs->is_array()) {
    auto tabController = std::dynamic_pointer_cast<TabBarController>(vc);
    if (!tabController) return fail("the scene '" + identifier + "' has tab scenes but no tab bar controller");
    // Gathered first and handed over in one call, so the tabs follow the order of the array and
    // none are set when one scene fails.
    std::vector<ViewControllerPtr> children;
    for (auto& t : *tabs) {
      if (!t.is_string()) return fail("tab scenes are scene ids");
      auto child = instantiateViewControllerWithIdentifier(t.get<std::string>(), error);
      if (!child) return nullptr;
      children.push_back(child);
    }
    tabController->setViewControllers(children);
  }
  if (error) *error = std::nullopt;
  return vc;
}

namespace {

// The container views of a described view tree with the scenes they embed,
// walking the entries in the order the loader made their objects.
bool collectEmbeds(const Value& entry, const NibContext& context, size_t& index,
                   std::vector<std::pair<ViewPtr, std::string>>& out) {
  // index is shared by the whole recursion and goes up by one per entry: the entry itself, then
  // its subviews, then the cells of its sections. For a view holding A, which holds B, and then C,
  // the objects are 0 view, 1 A, 2 B, 3 C. This order must match the one in which NibLoader fills
  // context.made, or embeds get paired with the wrong views. Running out of objects returns false,
  // which the caller reports as an error.
  if (index >= context.made.size()) return false;
  auto object = context.made[index++];
  if (auto embed = find(entry, "embed")) {
    auto view = std::dynamic_pointer_cast<View>(object);
    if (!view || !embed->is_string()) return false;
    out.emplace_back(view, embed->get<std::string>());
  }
  if (auto subs = find(entry, "subviews"); subs && subs->is_array())
    for (auto& sub : *subs)
      if (!collectEmbeds(sub, context, index, out)) return false;
  if (auto sections = find(entry, "sections"); sections && sections->is_array())
    for (auto& section : *sections)
      if (auto cells = find(section, "cells"); cells && cells->is_array())
        for (auto& cell : *cells)
          if (!collectEmbeds(cell, context, index, out)) return false;
  return true;
}

}  // namespace

OptError Storyboard::loadViewOfScene(ViewController& controller) {
  const std::string& sceneId = controller.sceneIdentifier_;
  auto it = scenes_.find(sceneId);
  // An unknown scene, or one without a view entry, is no failure: the controller is left as it was
  // and no error is returned.
  if (it == scenes_.end()) return std::nullopt;
  auto viewEntry = find(it->second, "view");
  if (!viewEntry) return std::nullopt;
  NibContext context;
  context.owner = controller.shared_from_this();
  OptError err;
  auto object = NibLoader::makeObject(*viewEntry, context, err);
  if (!object) return err;
  auto view = std::dynamic_pointer_cast<View>(object);
  if (!view) return storyboardError("the view of scene '" + sceneId + "' is not a view");
  // Set before connect and awake, so code they run can already find the view on its controller.
  controller.setView(view);
  Value entries = Value::array({*viewEntry});
  if (!NibLoader::connect(entries, context, err)) return err;
  NibLoader::awake(context);

  std::vector<std::pair<ViewPtr, std::string>> embeds;
  size_t index = 0;
  if (!collectEmbeds(*viewEntry, context, index, embeds))
    return storyboardError("an embedding view of scene '" + sceneId + "' is not a view or names no scene");
  if (embeds.empty()) return std::nullopt;
  // Stops endless nesting. If scene a embeds b and b embeds a, the stack holds a and b when the
  // second a gets here, and the error climbs back through viewLoadError. Scenes that embed nothing
  // have returned above and never enter the stack.
  if (std::find(loadingScenes_.begin(), loadingScenes_.end(), sceneId) != loadingScenes_.end())
    return storyboardError("the scene '" + sceneId + "' embeds itself");
  loadingScenes_.push_back(sceneId);
  OptError failure;
  for (auto& [container, childScene] : embeds) {
    auto child = instantiateViewControllerWithIdentifier(childScene, &err);
    if (!child) {
      // Leaves the loop instead of returning, so that the pop_back below still runs and the scene
      // can be loaded again later.
      failure = err;
      break;
    }
    controller.addChildViewController(child);
    // Asking for the view loads it, which can lead back into this function for the child's scene.
    // The child is added to its parent before this and told didMove only once its view is in
    // place.
    auto childView = child->view();
    if (child->viewLoadError()) {
      failure = child->viewLoadError();
      break;
    }
    childView->setFrame(container->bounds());
    childView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    container->addSubview(childView);
    child->didMoveToParentViewController(&controller);
  }
  loadingScenes_.pop_back();
  return failure;
}

OptError Storyboard::performSegue(const ViewControllerPtr& source, const std::string& identifier,
                                  std::shared_ptr<Object> sender) {
  auto fail = [&](std::string why) { return OptError(storyboardError(std::move(why))); };
  auto it = scenes_.find(source->sceneIdentifier_);
  const Value* segue = nullptr;
  if (it != scenes_.end())
    if (auto segues = find(it->second, "segues"); segues && segues->is_array())
      for (auto& s : *segues)
        if (auto id = find(s, "id"); id && id->is_string() && id->get<std::string>() == identifier) segue = &s;
  if (!segue) return fail("the scene has no segue '" + identifier + "'");
  auto dest = find(*segue, "destination");
  if (!dest || !dest->is_string()) return fail("the segue '" + identifier + "' has no destination");
  OptError err;
  auto destination = instantiateViewControllerWithIdentifier(dest->get<std::string>(), &err);
  if (!destination) return err;
  // A segue without a kind is a push.
  std::string kind = "push";
  if (auto k = find(*segue, "kind"); k && k->is_string()) kind = k->get<std::string>();
  if (kind != "push" && kind != "modal") return fail("unknown segue kind '" + kind + "'");
  auto s = std::make_shared<StoryboardSegue>(identifier, source, destination, kind);
  // The destination exists but isn't shown yet, so the source can still hand it data here.
  source->prepareForSegue(*s, sender);
  return s->perform();
}

OptError StoryboardSegue::perform() {
  if (kind_ == "modal") {
    if (!source_->presentViewController(destination_, true))
      return storyboardError("the segue '" + identifier_ + "' could not present its destination");
    return std::nullopt;
  }
  // A source that is itself a navigation controller pushes on its own stack; any other uses the
  // one it sits in. A refused push gives the same error as having none.
  auto nav = std::dynamic_pointer_cast<NavigationController>(source_);
  if (!nav) nav = source_->navigationController();
  if (!nav || !nav->pushViewController(destination_, true))
    return storyboardError("the segue '" + identifier_ + "' has no navigation controller to push on");
  return std::nullopt;
}

}  // namespace kit
