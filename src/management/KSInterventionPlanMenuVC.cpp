/*
 * Drops a panel of plans in from above the screen, with one section per year and one cell per
 * week, and reports which year or week was tapped. Being added to a parent starts it: a cached
 * list opens the panel at once, otherwise the list is fetched first. The data source methods read
 * that list through yearAt and give each header and cell a closure for its own plan. A tap on one
 * of them, a tap beside the weeks and Escape all pass through tappedOnView, which slides the panel
 * out again.
 */
#include "management/KSInterventionPlanMenuVC.h"

#include <mutex>

#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/generation.h"
#include "kit/graphics/font.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/animation.h"
#include "kit/views/gesture.h"
#include "kit/views/overlay.h"
#include "ui/KSMainScreen.h"

namespace {

constexpr const char* kSpringKey = "kInterventionPlanMenuSpring";

// Runs before a nib is read, so both class names are in the registry by then. call_once keeps the
// registration to a single run however many cells are loaded.
void registerNibClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = kit::ClassRegistry::shared();
    registry.registerClass<KSInterventionPlanMenuHeaderView>("KSInterventionPlanMenuHeaderView");
    registry.registerClass<KSInterventionPlanMenuCell>("KSInterventionPlanMenuCell");
  });
}

// Returns the nib's first top-level object as a T. A nib that can't be loaded or is empty is
// logged and gives null; an object of another class gives null without a log line, so callers must
// expect null.
template <class T>
std::shared_ptr<T> firstObjectOfNib(const char* name) {
  registerNibClasses();
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed(name, nullptr, &error);
  if (!contents || contents->topLevelObjects.empty()) {
    std::fprintf(stderr, "management: %s: %s\n", name, error ? error->failureReason.c_str() : "empty nib");
    return nullptr;
  }
  return std::dynamic_pointer_cast<T>(contents->topLevelObjects.front());
}

double panelWidth() { return KSMainScreen::width(); }

}  // namespace

// ---- header and cell ----

KSInterventionPlanMenuTitle::KSInterventionPlanMenuTitle(double fontSize, kit::Color color)
    : fontSize_(fontSize), color_(color) {
  bindOutlet("titleButton", titleButton_);
  bindAction("titleButtonAction:", [this](kit::Object* sender) { titleButtonAction(sender); });
}

void KSInterventionPlanMenuTitle::setTitleButtonText(const std::string& text) {
  auto button = titleButton();
  // The button is an outlet and may be unset, in which case the text is dropped.
  if (!button) return;
  button->setUnderlinedTitle(text, kit::ControlStateNormal);
  button->titleLabel()->setFont(kit::Font::boldSystemFontOfSize(fontSize_));
  button->setTitleColor(color_, kit::ControlStateNormal);
}

void KSInterventionPlanMenuTitle::titleButtonAction(kit::Object*) {
  if (didTitleButtonAction) didTitleButtonAction();
}

KSInterventionPlanMenuHeaderView::KSInterventionPlanMenuHeaderView(const kit::Rect& frame)
    : kit::CollectionReusableView(frame),
      KSInterventionPlanMenuTitle(15, kit::Color::rgba(246 / 255.0, 253 / 255.0, 194 / 255.0)) {}

std::shared_ptr<KSInterventionPlanMenuHeaderView> KSInterventionPlanMenuHeaderView::loadFromNib() {
  return firstObjectOfNib<KSInterventionPlanMenuHeaderView>("KSInterventionPlanMenuHeaderView");
}

KSInterventionPlanMenuCell::KSInterventionPlanMenuCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame), KSInterventionPlanMenuTitle(17, kit::Color::whiteColor()) {}

std::shared_ptr<KSInterventionPlanMenuCell> KSInterventionPlanMenuCell::loadFromNib() {
  return firstObjectOfNib<KSInterventionPlanMenuCell>("KSInterventionPlanMenuCell");
}

// ---- the menu ----

const std::shared_ptr<kit::ImageView>& KSInterventionPlanMenuVC::indicatorImageView() {
  if (!indicatorImageView_) {
    indicatorImageView_ = std::make_shared<kit::ImageView>(kit::Image::imageNamed("interventionPlan_menu_indicator"));
    indicatorImageView_->setHidden(true);
    // Together with the tag this lets a tap on the indicator close the menu, since
    // gestureRecognizerShouldReceiveTouch accepts touches on views tagged kMenuTag.
    indicatorImageView_->setUserInteractionEnabled(true);
    indicatorImageView_->setTag(kMenuTag);
  }
  return indicatorImageView_;
}

const KSInterventionPlanListModelPtr& KSInterventionPlanMenuVC::plansFetcherModel() {
  if (!plansFetcherModel_) plansFetcherModel_ = std::make_shared<KSInterventionPlanListModel>();
  return plansFetcherModel_;
}

const std::shared_ptr<kit::CollectionView>& KSInterventionPlanMenuVC::collectionView() {
  if (!collectionView_) {
    const double w = panelWidth();
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setScrollDirection(kit::CollectionViewScrollDirection::Vertical);
    layout->setItemSize({60, 30});
    layout->setSectionInset({8, 8, 0, 8});
    layout->setMinimumLineSpacing(15);
    layout->setHeaderReferenceSize({w, 30});
    // Both resting places of the panel are set here, so collectionView() must have run before
    // openMenu or closeMenuWithCompletionHandler uses them. The hidden one lies directly above the
    // shown one: for a panel 200 high, y runs from 0 to -200.
    shownRect_ = {0, 0, w, kPanelHeight};
    collectionView_ = std::make_shared<kit::CollectionView>(shownRect_, layout);
    hiddenRect_ = {0, -kPanelHeight, w, kPanelHeight};
    collectionView_->setFrame(hiddenRect_);
    auto self = sharedAs<KSInterventionPlanMenuVC>();
    collectionView_->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
    collectionView_->registerCellMaker(kInterventionPlanCollectionCellReuseKey, [](const std::string&) {
      return std::static_pointer_cast<kit::CollectionReusableView>(KSInterventionPlanMenuCell::loadFromNib());
    });
    collectionView_->registerSupplementaryMaker(
        kit::CollectionElementKindSectionHeader, kInterventionPlanCollectionSectionHeaderReuseKey,
        [](const std::string&) {
          return std::static_pointer_cast<kit::CollectionReusableView>(KSInterventionPlanMenuHeaderView::loadFromNib());
        });
    // Black at 0.8 as it looks over the white page, but opaque: the page's
    // text must not run through the weeks.
    collectionView_->setBackgroundColor(kit::Color::white(0.2));
    collectionView_->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
  }
  return collectionView_;
}

void KSInterventionPlanMenuVC::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(collectionView());
  view()->setTag(kMenuTag);
  // Lies below the panel and is centred on its lower edge, so the panel covers the indicator's
  // upper half.
  view()->insertSubviewBelow(indicatorImageView(), collectionView());
  indicatorImageView()->setCenter({panelWidth() / 2, shownRect_.maxY()});
}

void KSInterventionPlanMenuVC::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::clearColor());
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  // The controller keeps the recogniser in tap_, so a strong capture here would form a cycle and
  // neither would be freed.
  tap_ = std::make_shared<kit::TapGestureRecognizer>([weakSelf](kit::GestureRecognizer&) {
    if (auto self = weakSelf.lock()) self->tappedOnView();
  });
  tap_->setDelegate(std::static_pointer_cast<kit::GestureRecognizerDelegate>(sharedAs<KSInterventionPlanMenuVC>()));
  view()->addGestureRecognizer(tap_);
}

bool KSInterventionPlanMenuVC::gestureRecognizerShouldReceiveTouch(kit::GestureRecognizer& recognizer,
                                                                   const kit::Touch& touch) {
  if (&recognizer != tap_.get())
    return KSEdgePanAbleViewController::gestureRecognizerShouldReceiveTouch(recognizer, touch);
  auto touched = touch.view.lock();
  // Only the menu's own view and the indicator carry this tag. Touches on the weeks and year
  // headers are refused, so their buttons can act without the menu's tap closing it as well.
  return touched && touched->tag() == kMenuTag;
}

void KSInterventionPlanMenuVC::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  if (!parent) return;
  // Open over the plans: Escape closes it as a tap beside the weeks does.
  auto weakMenu = weakAs<KSInterventionPlanMenuVC>();
  kit::layOver(*view(), {[weakMenu] {
                           if (auto self = weakMenu.lock()) self->tappedOnView();
                         },
                         {}});
  const auto& cached = plansFetcherModel()->cachedPlanList;
  // A filled cache opens the menu with no request; an empty list counts as no cache and is fetched
  // again.
  if (cached && !cached->empty()) {
    openMenu();
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  // Keeps the controller alive until the reply, so the message, the failure callback and the end
  // of the wait still have a view to work on. The later step on the main loop holds it only
  // weakly.
  auto strongSelf = sharedAs<KSInterventionPlanMenuVC>();
  plansFetcherModel()->fetchInterventionPlanListWithCompletionHandler(
      [weakSelf, strongSelf](const kit::OptError& error, const auto&) {
        // A stale reply (another member's plans) only ends the waiting.
        if (error && !kit::isStaleReply(error)) {
          kit::TopBarMessage::showInView(strongSelf->view(), 0, error->localizedDescription);
          if (strongSelf->faildWhenFetchPlanList) strongSelf->faildWhenFetchPlanList();
        } else if (!error) {
          kit::dispatchMain([weakSelf] {
            if (auto self = weakSelf.lock()) {
              self->collectionView()->reloadData();
              self->openMenu();
            }
          });
        }
        kit::ProgressHUD::hideAllHUDsForView(strongSelf->view(), true);
      });
}

// Moves the panel by its centre, for opening and closing alike; both use the same key. The
// starting velocity points downwards in either case, as y grows towards the bottom.
void KSInterventionPlanMenuVC::springCollectionViewTo(kit::Point centre, std::function<void(bool)> completion) {
  auto spring = kit::SpringAnimation::make(kit::AnimatableProperty::Center);
  spring->setToValue(centre);
  spring->setSpringBounciness(7);
  spring->setSpringSpeed(20);
  spring->setVelocity(kit::animValue(kit::Point{0, 150}));
  spring->setCompletionBlock(std::move(completion));
  collectionView()->addAnimation(spring, kSpringKey);
}

void KSInterventionPlanMenuVC::openMenu() {
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  springCollectionViewTo({shownRect_.midX(), shownRect_.midY()}, [weakSelf](bool) {
    // The indicator appears only when the spring has ended, so it doesn't hang on the screen
    // before the panel reaches it.
    if (auto self = weakSelf.lock()) self->indicatorImageView()->setHidden(false);
  });
}

void KSInterventionPlanMenuVC::closeMenuWithCompletionHandler(std::function<void(bool finished)> completion) {
  if (isViewLoaded()) kit::withdrawOverlay(*view());
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  indicatorImageView()->setHidden(true);
  // The target is the centre of hiddenRect_. For a panel 200 high the centre goes from 100 to
  // -100, which puts its lower edge at the top of the view.
  springCollectionViewTo({hiddenRect_.width() / 2, -hiddenRect_.height() / 2},
                         [weakSelf, completion = std::move(completion)](bool finished) {
                           // Called before the check on self, so the caller hears of the end even
                           // if the menu is gone by then. An empty completion is allowed.
                           if (completion) completion(finished);
                           auto self = weakSelf.lock();
                           if (!self || !self->isViewLoaded()) return;
                           // The view stays in its superview after closing. Sending it to the back
                           // keeps it from lying over its siblings.
                           if (auto superview = self->view()->superview()) superview->sendSubviewToBack(self->view());
                         });
}

void KSInterventionPlanMenuVC::hiddenMenuWithCompletionHandler(std::function<void(bool finished)> completion) {
  closeMenuWithCompletionHandler(std::move(completion));
}

void KSInterventionPlanMenuVC::tappedOnView() {
  // This callback runs on each dismissal through here, also after a choice, and not just when a
  // fetch fails. Whoever sets it must accept both cases.
  if (faildWhenFetchPlanList) faildWhenFetchPlanList();
  closeMenuWithCompletionHandler(nullptr);
}

// Gives null for a missing list or a section out of range. The pointer leads into cachedPlanList
// and is good only until that list changes, so closures copy the plan instead.
const KSInterventionYearPlanModelPtr* KSInterventionPlanMenuVC::yearAt(long section) const {
  if (!plansFetcherModel_) return nullptr;
  const auto& cached = plansFetcherModel_->cachedPlanList;
  if (!cached || section < 0 || section >= static_cast<long>(cached->size())) return nullptr;
  return &(*cached)[static_cast<size_t>(section)];
}

long KSInterventionPlanMenuVC::numberOfSectionsInCollectionView(kit::CollectionView&) {
  const auto& cached = plansFetcherModel()->cachedPlanList;
  return cached ? static_cast<long>(cached->size()) : 0;
}

long KSInterventionPlanMenuVC::numberOfItemsInSection(kit::CollectionView&, long section) {
  const auto* year = yearAt(section);
  if (!year || !*year || !(*year)->weekPlans) return 0;
  return static_cast<long>((*year)->weekPlans->size());
}

void KSInterventionPlanMenuVC::configureSectionHeaderView(KSInterventionPlanMenuHeaderView& header,
                                                          const kit::IndexPath& indexPath) {
  const auto* year = yearAt(indexPath.section);
  if (!year || !*year) return;
  // A copy for the closure below, which can run long after the year pointer has lost its meaning.
  KSInterventionYearPlanModelPtr plan = *year;
  header.setTitleButtonText((plan->yearPlanName.value_or("")) + "年度计划");
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  header.didTitleButtonAction = [weakSelf, plan] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Closing starts first, and the choice is reported right after without waiting for the panel
    // to slide out. With the name "2015" the title above reads "2015年度计划".
    self->tappedOnView();
    if (self->didSelectedYearPlan) self->didSelectedYearPlan(plan);
  };
}

void KSInterventionPlanMenuVC::configureCell(KSInterventionPlanMenuCell& cell, const kit::IndexPath& indexPath) {
  const auto* year = yearAt(indexPath.section);
  if (!year || !*year || !(*year)->weekPlans || indexPath.item() >= static_cast<long>((*year)->weekPlans->size()))
    return;
  KSInterventionWeekPlanModelPtr week = (*(*year)->weekPlans)[static_cast<size_t>(indexPath.item())];
  cell.setTitleButtonText("第" + week->weekName.value_or("") + "周");
  auto weakSelf = weakAs<KSInterventionPlanMenuVC>();
  // Replaces the closure of a reused cell, so a tap reports the week now shown. A weekName of "3"
  // is titled "第3周".
  cell.didTitleButtonAction = [weakSelf, week] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->tappedOnView();
    if (self->didSelectedWeekPlan) self->didSelectedWeekPlan(week);
  };
}

std::shared_ptr<kit::CollectionReusableView> KSInterventionPlanMenuVC::viewForSupplementaryElementOfKind(
    kit::CollectionView& view, const std::string& kind, const kit::IndexPath& indexPath) {
  auto header = std::dynamic_pointer_cast<KSInterventionPlanMenuHeaderView>(
      view.dequeueReusableSupplementaryViewOfKind(kind, kInterventionPlanCollectionSectionHeaderReuseKey, indexPath));
  // The cast gives null if the nib yielded no header, and then null is what the collection view
  // gets.
  if (header) configureSectionHeaderView(*header, indexPath);
  return header;
}

std::shared_ptr<kit::CollectionViewCell> KSInterventionPlanMenuVC::cellForItemAtIndexPath(
    kit::CollectionView& view, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSInterventionPlanMenuCell>(
      view.dequeueReusableCellWithReuseIdentifier(kInterventionPlanCollectionCellReuseKey, indexPath));
  if (cell) configureCell(*cell, indexPath);
  return cell;
}
