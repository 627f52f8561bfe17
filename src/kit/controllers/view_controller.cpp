/*
 * Runs a screen's life: it loads the view on first use, reports appearance changes, keeps the tree
 * of child controllers and presents one controller over another. Appearance is a begin/end pair
 * guarded by a state, forwarded to the children. Containers and presentations hold the pair open
 * with the managed calls, while a bare root view gets it from entering or leaving a window.
 * Presenting and dismissing each leave a finish closure on the presenter, which must run before
 * the next one starts. The last part keeps each window's root controller and routes Escape to the
 * front screen.
 */
#include "kit/controllers/view_controller.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/search_display_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/thread_check.h"

namespace kit {

ViewController::ViewController() = default;
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}
ViewController::~ViewController() {
  // A screen and its views belong to the main queue: work that holds one
  // elsewhere hands its reference back before it lets go.
  KS_ASSERT_MAIN_QUEUE();
  // The view can outlive its controller, so its link back is cleared here.
  if (view_) view_->setViewController({});
}

// --- The view ----------------------------------------------------------------

ViewPtr ViewController::view() {
  // While loadView runs, a nested call returns whatever view_ holds, possibly null, instead of
  // loading again. viewDidLoad comes after the flag is cleared and a view is certain, so it can
  // use view() freely.
  if (!view_ && !loadingView_) {
    auto keep = shared_from_this();
    loadingView_ = true;
    loadView();
    loadingView_ = false;
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

// Needs the controller to be owned by a shared_ptr already, so it cannot be called from a
// constructor. The old view is unlinked first, so that two views do not name the same controller.
void ViewController::setView(ViewPtr view) {
  if (view_ == view) return;
  if (view_) view_->setViewController({});
  view_ = std::move(view);
  if (view_) view_->setViewController(std::static_pointer_cast<Responder>(shared_from_this()));
}

void ViewController::loadView() {
  if (storyboard_) viewLoadError_ = storyboard_->loadViewOfScene(*this);
  // The storyboard scene comes first and the nib is tried only if that gave no view. The nib may
  // set the view itself through its "view" outlet, which arrives in setOutlet, hence the second
  // check of view_ below.
  if (!view_ && !nibName_.empty()) {
    auto loaded = NibLoader::loadNibNamed(nibName_, shared_from_this(), &viewLoadError_);
    if (loaded && !view_) {
      // A nib without a "view" outlet gives its first top-level view.
      for (auto& obj : loaded->topLevelObjects)
        if (auto v = std::dynamic_pointer_cast<View>(obj)) {
          setView(v);
          break;
        }
    }
  }
  if (viewLoadError_) std::fprintf(stderr, "kit: %s: %s\n", className().c_str(), viewLoadError_->failureReason.c_str());
  // A failed load is logged but still ends with a blank view of the screen's size, so callers need
  // not handle a missing one.
  if (!view_) setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
}

bool ViewController::setOutlet(const std::string& name, const std::shared_ptr<Object>& object) {
  if (name == "view") {
    auto v = std::dynamic_pointer_cast<View>(object);
    if (!v) return false;
    setView(v);
    return true;
  }
  return NibConnectable::setOutlet(name, object);
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  navigationItem()->setTitle(title_);
  // An existing tab item is updated, but none is made just for this: tabBarItem() takes the
  // current title when it first creates one.
  if (tabBarItem_) tabBarItem_->setTitle(title_);
}

NavigationItemPtr ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_;
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem() {
  if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, nullptr, 0);
  return tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
  tabBarItem_ = std::move(item);
  if (auto tabs = tabBarController()) tabs->refreshTabBar();
}

// Events go from the view's superview upwards. A controller whose view has no superview passes
// them to its direct presenter, if there is one.
std::shared_ptr<Responder> ViewController::nextResponder() const {
  if (view_)
    if (auto s = view_->superview()) return s;
  if (auto p = presenting_.lock()) return p;
  return nullptr;
}

// --- Appearance ----------------------------------------------------------------

std::vector<ViewControllerPtr> ViewController::childViewControllersForAppearance() const {
  std::vector<ViewControllerPtr> out;
  if (!view_) return out;
  for (auto& c : children_)
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
  return out;
}

// The state is set before the callback, so a repeated or nested call in the same direction does
// nothing. Going from Appearing straight to Disappearing is allowed, and then the did-appear call
// is skipped.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  auto keep = shared_from_this();
  if (appearing) {
    if (appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared) return;
    loadViewIfNeeded();
    appearance_ = AppearanceState::Appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappearing || appearance_ == AppearanceState::Disappeared) return;
    appearance_ = AppearanceState::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
    // Its results and dimming lie outside this view (over a table's
    // superview): left open they would stay over the screens that follow.
    if (auto search = searchDisplayController_.lock(); search && search->isActive()) search->setActive(false, false);
  }
  // The children told now are remembered, so the end goes to the same ones even if the child list
  // or view tree changes in between.
  forwarded_.clear();
  for (auto& c : childViewControllersForAppearance()) {
    forwarded_.push_back(c);
    c->beginAppearanceTransition(appearing, animated);
  }
}

void ViewController::beginManagedTransition(bool appearing, bool animated) {
  // Set before the begin, so that moving the view in or out of a window meanwhile does not end the
  // transition early in rootViewDidMoveToWindow.
  managed_ = true;
  beginAppearanceTransition(appearing, animated);
}

void ViewController::endManagedTransition() {
  managed_ = false;
  endAppearanceTransition();
}

void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  } else {
    // An end without a begin is ignored, so ending twice is harmless and the children are not told
    // again.
    return;
  }
  // Moved into a local so that callbacks of the children can start new transitions without
  // disturbing this loop. A child freed since the begin is skipped.
  auto forwarded = std::move(forwarded_);
  forwarded_.clear();
  for (auto& w : forwarded)
    if (auto c = w.lock()) c->endAppearanceTransition();
}

bool ViewController::ancestorInTransition() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (p->appearance_ == AppearanceState::Appearing || p->appearance_ == AppearanceState::Disappearing) return true;
  return false;
}

// A root view entering or leaving a window outside any container's
// transition: the appearance change begins before the move and ends after
// it, unless an enclosing controller's transition will end it.
void ViewController::rootViewWillMoveToWindow(Window* newWindow) {
  bool transitioning = appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Disappearing;
  if (transitioning) return;
  // Moving directly from one window to another matches neither case, so an Appeared controller
  // stays as it is.
  if (newWindow && appearance_ == AppearanceState::Disappeared) beginAppearanceTransition(true, false);
  else if (!newWindow && appearance_ == AppearanceState::Appeared) beginAppearanceTransition(false, false);
}

void ViewController::rootViewDidMoveToWindow(Window* window) {
  // Ends only the change that fits the move: arriving in a window completes Appearing, leaving one
  // completes Disappearing.
  bool wanted = window ? appearance_ == AppearanceState::Appearing : appearance_ == AppearanceState::Disappearing;
  // A container's own transition (push, tab switch, presentation) ends the
  // change itself when its animation is over.
  if (!wanted || managed_ || ancestorInTransition()) return;
  endAppearanceTransition();
}

// --- Containment -----------------------------------------------------------------

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  // Null, the controller itself, a child already held here and an ancestor are all ignored
  // silently. A child of another parent leaves that one first, so a controller has one parent at a
  // time. The parent owns the child, while the child's link back is weak.
  if (!child || child.get() == this) return;
  if (child->parent_.lock().get() == this) return;
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (p == child) return;  // no cycles
  if (child->parent_.lock()) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = sharedAs<ViewController>();
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  // Holds the controller for the rest of the call, since the parent's list may have had the last
  // reference.
  auto self = sharedAs<ViewController>();
  std::erase(parent->children_, self);
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// Filters a list for a container, keeping its order: with a and b free, [a, null, a, b] becomes
// [a, b]. Controllers held by another parent or already presented are left out rather than taken
// away from there.
std::vector<ViewControllerPtr> ViewController::acceptableChildren(
    const std::vector<ViewControllerPtr>& controllers) const {
  std::vector<ViewControllerPtr> next;
  for (auto& vc : controllers) {
    if (!vc || vc.get() == this || std::find(next.begin(), next.end(), vc) != next.end()) continue;
    auto parent = vc->parentViewController();
    if ((parent && parent.get() != this) || vc->presentingViewController()) continue;
    next.push_back(vc);
  }
  return next;
}

// Gives the nearest enclosing one. The search starts at the parent, so a navigation controller
// does not find itself.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(p)) return tabs;
  return nullptr;
}

void ViewController::finishRunningTransition() {
  for (auto& c : children_) c->finishRunningTransition();
}

// --- Sheets ----------------------------------------------------------------------

void ViewController::setSheetViewController(std::shared_ptr<ViewController> sheet, std::function<void()> close) {
  // The sheet is held weakly, so whoever shows it must keep it alive. Passing null also drops the
  // close action.
  sheet_ = sheet;
  closeSheet_ = sheet ? std::move(close) : nullptr;
}

bool ViewController::closeSheet() {
  if (!sheet_.lock() || !closeSheet_) return false;
  auto close = closeSheet_;  // may set the sheet again as it runs
  close();
  return true;
}

// --- Modal presentation --------------------------------------------------------------

namespace {
ViewControllerPtr outermost(ViewControllerPtr vc) {
  while (auto p = vc->parentViewController()) vc = p;
  return vc;
}
}  // namespace

// Presentations are recorded on the outermost container, so a child deep inside finds the one
// covering it by walking up its parents.
std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  if (presented_) return presented_;
  for (auto vc = parent_.lock(); vc; vc = vc->parent_.lock())
    if (vc->presented_) return vc->presented_;
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  for (auto vc = parent_.lock(); vc; vc = vc->parent_.lock())
    if (auto p = vc->presenting_.lock()) return p;
  return nullptr;
}

void ViewController::runPresentationFinish() {
  if (!presentationFinish_) return;
  // Taken out before it runs, so a nested call finds nothing to do. Raising the token makes the
  // pending animation's callback stale: if a present started with token 0 is finished early, its
  // callback later sees 1 and leaves a newer finish alone.
  auto finish = std::move(presentationFinish_);
  presentationFinish_ = nullptr;
  ++presentationToken_;
  finish();
}

bool ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           Completion completion) {
  if (!controller) return false;
  auto presenter = outermost(sharedAs<ViewController>());
  // Completes a present or dismiss still animating. A running dismissal clears presented_ this
  // way, so a new screen can be presented right after it.
  presenter->runPresentationFinish();
  if (presenter->presented_) return false;
  // Refused if it sits in a container, is already presented or is the presenter itself. The
  // presenter must also be in a window, and nothing has been changed up to that point.
  if (controller->parent_.lock() || controller->presenting_.lock() || controller == presenter) return false;
  auto window = presenter->view_ ? presenter->view_->window() : nullptr;
  if (!window) return false;

  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  ViewPtr shown = controller->view();
  Rect b = window->bounds();
  shown->setFrame(b);
  // Both transitions begin before the view enters the window. The window move then finds them
  // running and managed, and leaves their end to the finish below.
  controller->beginManagedTransition(true, animated);
  presenter->beginManagedTransition(false, animated);
  // In front for the keys as for the finger: Escape goes back or cancels
  // inside it, else is its own cancel; Return its own default.
  std::weak_ptr<ViewController> weakShown = controller;
  showOverWindow(*window, shown,
                 {[weakShown] {
                    if (auto c = weakShown.lock()) escapeScreens(c);
                  },
                  [weakShown] {
                    auto c = weakShown.lock();
                    if (c && !c->isBeingDismissed() && c->ownActions_.pressDefault) c->ownActions_.pressDefault();
                  }});

  std::weak_ptr<ViewController> weakPresenter = presenter;
  std::weak_ptr<Window> weakWindow = window;
  // The presenter stores this closure, so it is captured weakly to avoid a cycle. The covered view
  // is removed only for FullScreen, as other styles leave it in place beneath. That happens before
  // the managed transitions end, so the removal does not trigger a did-disappear of its own.
  presenter->presentationFinish_ = [weakPresenter, controller, completion = std::move(completion)] {
    auto presenter = weakPresenter.lock();
    if (presenter && presenter->view_ && presenter->presented_ == controller &&
        controller->presentationStyle_ == ModalPresentationStyle::FullScreen)
      presenter->view_->removeFromSuperview();
    controller->beingPresented_ = false;
    controller->endManagedTransition();
    if (presenter) presenter->endManagedTransition();
    if (completion) completion();
  };
  if (!animated) {
    // Without animation, the did-appear calls and the completion have run before this method
    // returns.
    presenter->runPresentationFinish();
    return true;
  }
  uint64_t token = presenter->presentationToken_;
  auto done = [weakPresenter, token](bool) {
    if (auto p = weakPresenter.lock(); p && p->presentationToken_ == token) p->runPresentationFinish();
  };
  if (controller->transitionStyle_ == ModalTransitionStyle::CrossDissolve) {
    View::performWithoutAnimation([&] { shown->setAlpha(1); });
    shown->setAlpha(0);
    View::performWithoutAnimation([&] { shown->setAlpha(0); });
    View::animateWithDuration(
        kPresentDuration, [&] { shown->setAlpha(1); }, done);
  } else {
    // The start position is set outside the animation, so only the way up is animated: in a window
    // 568 high, y goes from 568 to 0.
    View::performWithoutAnimation([&] { shown->setFrame(b.offsetBy(0, b.height())); });
    View::animateWithDuration(
        kPresentDuration, [&] { shown->setFrame(b); }, done);
  }
  return true;
}

// Tries what this controller presents, then what its outermost container presents, then asks that
// container's presenter to close it. If A presents B and B presents C, a call on B closes C, while
// a call on A closes both. Returns false if nothing was there to dismiss.
bool ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  auto self = sharedAs<ViewController>();
  auto root = outermost(self);
  root->runPresentationFinish();
  if (presented_) return dismissPresented(animated, std::move(completion));
  if (root != self && root->presented_) return root->dismissPresented(animated, std::move(completion));
  // Inside a presented stack: its presenter closes it.
  if (auto presenter = root->presenting_.lock()) return presenter->dismissPresented(animated, std::move(completion));
  return false;
}

bool ViewController::dismissPresented(bool animated, Completion completion) {
  auto self = sharedAs<ViewController>();
  // If a dismissal is still animating, this completes it and clears presented_, so the next line
  // returns false.
  runPresentationFinish();
  if (!presented_) return false;
  // Everything presented from here up, the top-most last.
  std::vector<ViewControllerPtr> chain;
  // With A presenting B and B presenting C, a call on A gives [B, C]. C is the one seen in front,
  // so only its view animates and gets the appearance calls.
  for (auto vc = presented_; vc; vc = vc->presented_) {
    vc->runPresentationFinish();
    chain.push_back(vc);
  }
  auto top = chain.back();
  auto window = top->view_ ? top->view_->window() : nullptr;
  for (auto& vc : chain) vc->beingDismissed_ = true;
  // On its way out it takes no tap: one landing on it reaches the screen
  // coming back beneath, as it would a moment later.
  const bool tappable = top->view_ && top->view_->isUserInteractionEnabled();
  if (top->view_) top->view_->setUserInteractionEnabled(false);
  top->beginManagedTransition(false, animated);
  beginManagedTransition(true, animated);
  if (window && view_) {
    view_->setFrame(window->bounds());
    // Put back under the outgoing view, so that it is uncovered as that one leaves. The begin
    // above has already loaded view_ if needed.
    window->insertSubviewBelow(view_, top->view_);
  }
  // The controllers between this one and the top are already off screen.
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    if (chain[i]->view_) chain[i]->view_->removeFromSuperview();

  std::weak_ptr<ViewController> weakSelf = self;
  // The chain is captured strongly, which keeps the outgoing controllers alive until their last
  // callbacks. The links are cleared before the did-appear call and the completion, so either may
  // present a new screen at once.
  presentationFinish_ = [weakSelf, chain, tappable, completion = std::move(completion)] {
    auto top = chain.back();
    if (top->view_) {
      top->view_->removeFromSuperview();
      top->view_->setUserInteractionEnabled(tappable);
    }
    for (auto& vc : chain)
      if (vc->view_) withdrawOverlay(*vc->view_);
    auto self = weakSelf.lock();
    if (self) self->presented_.reset();
    for (auto& vc : chain) {
      vc->presented_.reset();
      vc->presenting_.reset();
      vc->beingDismissed_ = false;
    }
    top->endManagedTransition();
    if (self) self->endManagedTransition();
    if (completion) completion();
  };
  if (!animated || !window) {
    runPresentationFinish();
    return true;
  }
  uint64_t token = presentationToken_;
  auto done = [weakSelf, token](bool) {
    if (auto p = weakSelf.lock(); p && p->presentationToken_ == token) p->runPresentationFinish();
  };
  ViewPtr shown = top->view_;
  // Alpha or frame is put back after the animation, so the same controller is not invisible or off
  // screen when shown again.
  if (top->transitionStyle_ == ModalTransitionStyle::CrossDissolve) {
    View::animateWithDuration(
        kPresentDuration, [&] { shown->setAlpha(0); },
        [shown, done](bool f) {
          View::performWithoutAnimation([&] { shown->setAlpha(1); });
          done(f);
        });
  } else {
    Rect b = shown->frame();
    View::animateWithDuration(
        kPresentDuration, [&] { shown->setFrame(b.offsetBy(0, b.height())); },
        [shown, b, done](bool f) {
          View::performWithoutAnimation([&] { shown->setFrame(b); });
          done(f);
        });
  }
  return true;
}

// --- Segues ------------------------------------------------------------------------

OptError ViewController::performSegueWithIdentifier(const std::string& identifier, std::shared_ptr<Object> sender) {
  // The storyboard performs the segue, so a controller made without one gets an error back.
  if (!storyboard_)
    return Error::make("kit.storyboard", 1, "没有故事板", "no storyboard holds the segue '" + identifier + "'");
  return storyboard_->performSegue(sharedAs<ViewController>(), identifier, std::move(sender));
}

// --- The window's root --------------------------------------------------------------

namespace {
struct RootControllers {
  struct Entry {
    // The map is keyed by the bare address, and this weak reference tells whether that window
    // still lives. Pruning before a lookup keeps a new window at a reused address from inheriting
    // an old entry.
    std::weak_ptr<Window> window;
    ViewControllerPtr controller;
  };
  std::map<const Window*, Entry> entries;
  void prune() {
    std::erase_if(entries, [](auto& e) { return e.second.window.expired(); });
  }
};
}  // namespace

void setRootViewController(const WindowPtr& window, ViewControllerPtr controller) {
  if (!window) return;
  auto roots = SharedInstance<RootControllers>::get();
  roots->prune();
  auto& entry = roots->entries[window.get()];
  // Keeps the old controller alive while its view is taken out, as the entry is overwritten before
  // that.
  auto old = entry.controller;
  if (old == controller) return;
  entry.window = window;
  // Stored before the view loads, so code run by viewDidLoad already finds the new root.
  entry.controller = controller;
  if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview() == window)
    old->viewIfLoaded()->removeFromSuperview();
  if (controller) {
    auto v = controller->view();
    v->setFrame(window->bounds());
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    // Whatever else reaches the window is in front of the screens for the
    // keys as for the finger: laid over, with no actions unless it came
    // through showOverWindow.
    window->setDidAddSubviewHandler([screens = std::weak_ptr<View>(v)](View& added) {
      if (&added != screens.lock().get() && !isLaidOver(added)) layOver(added, {});
    });
    // Inserted at the back, so whatever the window already shows stays in front. The handler set
    // above skips this view, which must not count as laid over.
    window->insertSubview(v, 0);
  } else {
    window->setDidAddSubviewHandler({});
    roots->entries.erase(window.get());
  }
}

ViewControllerPtr rootViewController(const Window& window) {
  auto roots = SharedInstance<RootControllers>::get();
  auto it = roots->entries.find(&window);
  // Checked here as well, because dead entries are pruned only when a root is set.
  if (it == roots->entries.end() || it->second.window.expired()) return nullptr;
  return it->second.controller;
}

// --- Escape on the screens -------------------------------------------------------

namespace {

// The controllers on the way to the screen the member sees in front,
// innermost first: through presented screens, sheets and every container's
// front child. A presentation or a sheet covers the screens behind it, which
// are left out; none while a presented screen or a sheet is on its way out.
struct FrontStep {
  ViewControllerPtr controller;
  bool showsSheet = false;  // the step is the sheet this controller shows
};

std::vector<FrontStep> frontControllers(ViewControllerPtr c, ViewControllerPtr& presented) {
  std::vector<FrontStep> steps;
  // The bound ends the walk should the links ever form a loop.
  for (int depth = 0; c && depth < 64; ++depth) {
    if (auto shown = c->presentedViewController(); shown && shown != c) {
      if (shown->isBeingDismissed()) return {};
      // Steps behind a presentation are dropped, while those behind a sheet shrink to the one
      // controller showing it. A tab controller holding a navigation controller holding a screen
      // gives [screen, navigation, tabs].
      steps.clear();
      c = presented = shown;
      continue;
    }
    if (auto sheet = c->sheetViewController()) {
      if (c->isSheetClosing()) return {};
      steps.assign(1, {c, true});
      c = sheet;
      continue;
    }
    steps.insert(steps.begin(), {c, false});
    c = c->frontChildViewController();
  }
  return steps;
}

}  // namespace

// Returns true once something took the key. The innermost step that can act wins: a sheet closes,
// a navigation controller goes back or performs its top screen's back or cancel item, or another
// container closes its front child. The presented controller's own dismiss is the last resort.
bool escapeScreens(const ViewControllerPtr& from) {
  if (!from || from->isBeingDismissed()) return false;
  ViewControllerPtr presented = from->presentingViewController() ? from : nullptr;
  const auto steps = frontControllers(from, presented);
  if (steps.empty()) return false;
  for (const auto& step : steps) {
    // The key stops at the sheet even if closeSheet finds nothing to run, so the screens behind do
    // not react.
    if (step.showsSheet) {
      step.controller->closeSheet();
      return true;
    }
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(step.controller)) {
      if (nav->goBack()) return true;
      auto top = nav->topViewController();
      if (auto item = top ? top->navigationItem()->backOrCancelItem() : nullptr) {
        item->performAction();
        return true;
      }
    }
    if (step.controller->closeFrontChild()) return true;
  }
  if (presented && presented->ownActions().dismiss) {
    // Copied: the cancel may let the controller go.
    const auto dismiss = presented->ownActions().dismiss;
    dismiss();
    return true;
  }
  return false;
}

}  // namespace kit
