#pragma once
// The view controller: owns a screen's root view (made on first use by
// loadView, from a nib data file when it has a nib name), and hears the
// platform's lifecycle in order: viewDidLoad, viewWillAppear, viewDidAppear,
// viewWillDisappear, viewDidDisappear. Appearance follows the root view into
// and out of a window; containers (navigation, tabs, presentation) wrap
// their animated transitions in begin/endAppearanceTransition, which
// reaches the children shown inside.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/navigation_bar.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/error.h"
#include "kit/views/gesture.h"
#include "kit/views/overlay.h"
#include "kit/views/view.h"
#include "kit/views/window.h"

namespace kit {

class NavigationController;
class SearchDisplayController;
class TabBarController;
class TabBarItem;
class Storyboard;
class StoryboardSegue;

enum class ModalTransitionStyle { CoverVertical, CrossDissolve };
// FullScreen takes the presenter's view off the window once shown;
// OverFullScreen leaves it beneath, for a view that lets it show through.
enum class ModalPresentationStyle { FullScreen, OverFullScreen };

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController : public Responder, public NibConnectable {
 public:
  using Completion = std::function<void()>;

  // Fixed durations of the platform's transitions.
  static constexpr double kPushDuration = 0.35;
  static constexpr double kPresentDuration = 0.4;

  ViewController();
  // A nib name: loadView builds the view from that nib data file, with this
  // controller as its owner.
  explicit ViewController(std::string nibName);
  ~ViewController() override;

  const std::string& nibName() const { return nibName_; }

  // --- The view ---
  // Loads the view on first use (loadView, then viewDidLoad).
  ViewPtr view();
  ViewPtr viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewPtr view);
  void loadViewIfNeeded() { (void)view(); }
  // Default: the nib's view when there is a nib name, else a plain view of
  // the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void didReceiveMemoryWarning() {}
  AppearanceState appearanceState() const { return appearance_; }
  bool isVisible() const { return appearance_ == AppearanceState::Appeared; }

  // Sets the navigation item's title too.
  const std::string& title() const { return title_; }
  virtual void setTitle(std::string title);
  NavigationItemPtr navigationItem();
  virtual std::shared_ptr<TabBarItem> tabBarItem();
  void setTabBarItem(std::shared_ptr<TabBarItem> item);
  bool hasOwnTabBarItem() const { return tabBarItem_ != nullptr; }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBarWhenPushed_ = h; }
  // Edges under bars the view extends to (all by default).
  unsigned edgesForExtendedLayout() const { return edges_; }
  void setEdgesForExtendedLayout(unsigned edges) { edges_ = edges; }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }

  // --- Containment ---
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  // Calls the child's willMoveToParentViewController with this; the caller
  // adds the child's view and then calls didMoveToParentViewController.
  void addChildViewController(std::shared_ptr<ViewController> child);
  // Calls didMoveToParentViewController(nullptr); the caller called
  // willMoveToParentViewController(nullptr) and removed the view before.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
  // Starts or ends an appearance change (each callback runs once per change)
  // and passes it on to the children shown inside this controller's view.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // The child a container shows in front of the others (the top of a
  // navigation stack, the selected tab, a drawer's open side or its centre);
  // none for a screen that is not a container.
  virtual std::shared_ptr<ViewController> frontChildViewController() const { return nullptr; }
  // Escape on a container when nothing shown in front of it took the key:
  // closes what it shows beside its content (an open drawer); false when
  // there is nothing to close.
  virtual bool closeFrontChild() { return false; }

  // --- Sheets ---
  // A screen shown over this controller's tree without being presented (a
  // bottom sheet): it covers what the tree shows, so keys reach it first.
  // Whoever shows the sheet sets it with what closes it, sets it again
  // without that as it starts to close, and clears it when it is gone.
  void setSheetViewController(std::shared_ptr<ViewController> sheet, std::function<void()> close = {});
  std::shared_ptr<ViewController> sheetViewController() const { return sheet_.lock(); }
  // Whether the sheet is on its way out; it takes no more keys then.
  bool isSheetClosing() const { return sheet_.lock() && !closeSheet_; }
  // Closes the sheet as a tap beside it would; false when there is none or
  // it is closing.
  bool closeSheet();

  // The search display controller made over this controller's contents, if
  // any: its search ends when this controller's view goes.
  std::shared_ptr<SearchDisplayController> searchDisplayController() const { return searchDisplayController_.lock(); }
  void setSearchDisplayController(std::weak_ptr<SearchDisplayController> s) { searchDisplayController_ = std::move(s); }

  // The nearest enclosing navigation or tab bar controller.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // --- Modal presentation ---
  // Presented from the outermost controller of this one's tree, covering the
  // window. Refused (false, nothing called) when that controller already
  // presents another, when its view is in no window, or when the controller
  // already has a place elsewhere.
  bool presentViewController(std::shared_ptr<ViewController> controller, bool animated, Completion completion = {});
  // Dismisses what this controller presents, with everything presented on
  // top of it; sent to a controller that presents nothing, dismisses the
  // presented stack it belongs to. The completion runs after the closing
  // animation. False when there is nothing to dismiss.
  bool dismissViewControllerAnimated(bool animated, Completion completion = {});
  // What this controller, or one of its ancestors, presents.
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  // What Escape and Return do on this controller while it is presented and
  // nothing inside it goes back or cancels: the cancel ("取消") it shows of
  // its own and its default. Without them the keys stop at it.
  const OverlayActions& ownActions() const { return ownActions_; }
  void setOwnActions(OverlayActions actions) { ownActions_ = std::move(actions); }

  // --- Storyboards and segues ---
  std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
  // Runs the segue of this controller's scene with the identifier:
  // prepareForSegue, then push or present. An unknown identifier is an
  // error and nothing happens.
  OptError performSegueWithIdentifier(const std::string& identifier, std::shared_ptr<Object> sender = nullptr);
  virtual bool shouldPerformSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<Object>& sender) {
    (void)identifier, (void)sender;
    return true;
  }
  virtual void prepareForSegue(StoryboardSegue& segue, const std::shared_ptr<Object>& sender) {
    (void)segue, (void)sender;
  }

  // The outlet "view" is the root view.
  bool setOutlet(const std::string& name, const std::shared_ptr<Object>& object) override;
  // Why the nib or scene view could not be built, if it could not.
  const OptError& viewLoadError() const { return viewLoadError_; }

  // The root view's superview.
  std::shared_ptr<Responder> nextResponder() const override;

  void rootViewWillMoveToWindow(Window* newWindow) override;
  void rootViewDidMoveToWindow(Window* window) override;

 protected:
  // The children whose appearance follows this controller's (by default
  // those whose views are inside this controller's view).
  virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const;
  // The controllers a container may take as children: each once, none
  // placed in another container or presented.
  std::vector<std::shared_ptr<ViewController>> acceptableChildren(
      const std::vector<std::shared_ptr<ViewController>>& controllers) const;
  // Finishes at once any animated transition this controller runs.
  virtual void finishRunningTransition();

 private:
  friend class Storyboard;
  friend class NavigationController;
  friend class TabBarController;
  // A container's transition: only the container ends it.
  void beginManagedTransition(bool appearing, bool animated);
  void endManagedTransition();
  void runPresentationFinish();
  bool dismissPresented(bool animated, Completion completion);
  bool ancestorInTransition() const;

  std::string nibName_;
  ViewPtr view_;
  OptError viewLoadError_;
  bool loadingView_ = false;
  std::string title_;
  NavigationItemPtr navigationItem_;
  std::shared_ptr<TabBarItem> tabBarItem_;
  bool hidesBottomBarWhenPushed_ = false;
  unsigned edges_ = RectEdgeAll;
  int tag_ = 0;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool appearanceAnimated_ = false;
  bool managed_ = false;
  std::vector<std::weak_ptr<ViewController>> forwarded_;

  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::weak_ptr<SearchDisplayController> searchDisplayController_;

  std::weak_ptr<ViewController> sheet_;
  std::function<void()> closeSheet_;

  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  bool beingPresented_ = false, beingDismissed_ = false;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
  OverlayActions ownActions_;
  // The presentation or dismissal this controller runs as presenter.
  std::function<void()> presentationFinish_;
  uint64_t presentationToken_ = 0;

  std::shared_ptr<Storyboard> storyboard_;
  std::string sceneIdentifier_;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

// The window's root view controller: its view fills the window and appears
// with it. The window keeps the controller.
void setRootViewController(const WindowPtr& window, ViewControllerPtr controller);
ViewControllerPtr rootViewController(const Window& window);

// Escape on the screens from `from` on, through presented screens, sheets
// and every container's front child: the innermost thing that can go back
// or close does (a running push or pop having ended first): the front
// screen's visible back button, or its own back or cancel item; a
// container's open drawer; a sheet (nothing behind a sheet hears the key);
// else the front presented screen's own cancel. False when nothing took it.
bool escapeScreens(const ViewControllerPtr& from);

}  // namespace kit
