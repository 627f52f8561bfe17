#pragma once
// Storyboards as data: JSON files under resources/storyboards/ with scenes
// (a controller and its view, described as in nibs), the initial scene and
// segues by identifier.
//
//   { "initialScene": "list",
//     "scenes": [ { "id": "list", "controller": { "class": "ListScreen", "properties": { "title": "提醒" } },
//                   "view": { "class": "View", ... },
//                   "segues": [ { "id": "showDetail", "destination": "detail", "kind": "push" } ] },
//                 { "id": "detail", "controller": { "class": "DetailScreen" } } ] }
//
// A segue's kind is "push" (onto the source's navigation controller) or
// "modal" (presented from the source). A scene's "navigationItem" may give
// a "title" and a "leftBarButtonItem" or "rightBarButtonItem" (bar button
// item objects, their actions sent to the scene's controller).
//
// A view of a scene may embed another scene ("embed": scene id), as a
// container view: when the scene's view loads, a new controller of that
// scene becomes a child of the scene's controller (in the order the views
// stand in the file) and its view fills the container view.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/nib.h"
#include "kit/controllers/view_controller.h"

namespace kit {

class StoryboardSegue : public Object {
 public:
  StoryboardSegue(std::string identifier, ViewControllerPtr source, ViewControllerPtr destination, std::string kind)
      : identifier_(std::move(identifier)),
        source_(std::move(source)),
        destination_(std::move(destination)),
        kind_(std::move(kind)) {}
  const std::string& identifier() const { return identifier_; }
  const ViewControllerPtr& sourceViewController() const { return source_; }
  const ViewControllerPtr& destinationViewController() const { return destination_; }
  const std::string& kind() const { return kind_; }
  // Pushes or presents the destination, animated.
  OptError perform();

 private:
  std::string identifier_;
  ViewControllerPtr source_, destination_;
  std::string kind_;
};

class Storyboard : public Object {
 public:
  // resources/storyboards/<name>.json; nullptr with the error when unreadable.
  static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name, OptError* error = nullptr);
  static std::shared_ptr<Storyboard> storyboardWithData(Value data, OptError* error = nullptr);

  const std::string& name() const { return name_; }
  // A new controller of the scene each time (view loaded on first use).
  ViewControllerPtr instantiateInitialViewController(OptError* error = nullptr);
  ViewControllerPtr instantiateViewControllerWithIdentifier(const std::string& identifier, OptError* error = nullptr);

  OptError performSegue(const ViewControllerPtr& source, const std::string& identifier, std::shared_ptr<Object> sender);
  // Builds the view the controller's scene describes (nothing when none).
  OptError loadViewOfScene(ViewController& controller);

 private:
  std::string name_;
  Value data_;
  std::string initial_;
  std::map<std::string, Value> scenes_;
  std::vector<std::string> loadingScenes_;  // whose views are being built now
};

inline constexpr const char* kStoryboardErrorDomain = "kit.storyboard";

}  // namespace kit
