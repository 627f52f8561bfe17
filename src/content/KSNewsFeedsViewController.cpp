/*
 * Runs the news tab as a container that stacks two child pages and brings the chosen one to the
 * front, and supplies the community page that is one of them. Views and child controllers are
 * built on first use by their accessors, so the order of calls decides when each comes into being.
 * The container's loadView attaches both children and sizes their views; its viewDidLoad then
 * sends the segmented control's value-changed event, which takes the same path as a tap and puts
 * up the page of the preselected segment. The community page is its own delegate and data source
 * for the grid and the search results.
 */
#include "content/KSNewsFeedsViewController.h"

#include "content/KSHealthKnowledgeSearchHomeViewController.h"
#include "content/KSInterfaceWidth.h"
#include "kit/controllers/nib.h"

namespace {
constexpr const char* kCommunityCellReuseKey = "kCollectionViewCellReuseKey";
constexpr const char* kCommunityHeaderReuseKey = "kCollectionViewSupplementaryElementReuseKey";

// The screen's height as the interface stands.
double interfaceHeight() {
  auto screen = kit::Screen::mainScreen();
  // The bounds are taken as fixed to portrait, so on its side the screen's width is the height in
  // use: a 320 by 568 screen gives 568 upright and 320 in landscape.
  return kit::isPortrait(screen->statusBarOrientation()) ? screen->bounds().height() : screen->bounds().width();
}
}  // namespace

// --- Community page ---

const std::shared_ptr<kit::SearchBar>& KSHealthCommunityViewController::searchBar() {
  if (!searchBar_) {
    searchBar_ = std::make_shared<kit::SearchBar>(kit::Rect{});
    searchBar_->sizeToFit();
    searchBar_->setTintColor(kit::Color::greenColor());
    searchBar_->setPlaceholder(kKnowledgeSearchPlaceholder);
    searchBar_->setDelegate(
        std::static_pointer_cast<kit::SearchBarDelegate>(sharedAs<KSHealthCommunityViewController>()));
  }
  return searchBar_;
}

const std::shared_ptr<kit::SearchDisplayController>& KSHealthCommunityViewController::searchDisplayControllerVC() {
  if (!searchDisplayControllerVC_) {
    auto self = sharedAs<KSHealthCommunityViewController>();
    // The parent is read once, here. The first call must therefore come after the page has been
    // added to its container, or the search would be bound to no parent.
    searchDisplayControllerVC_ = kit::SearchDisplayController::make(searchBar(), parentViewController());
    searchDisplayControllerVC_->setDelegate(std::static_pointer_cast<kit::SearchDisplayDelegate>(self));
    searchDisplayControllerVC_->setSearchResultsDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    searchDisplayControllerVC_->setSearchResultsDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    // Registered under the key that cellForRowAtIndexPath dequeues with; the two have to stay the
    // same.
    searchDisplayControllerVC_->searchResultsTableView()->registerClass<kit::TableViewCell>(
        kSearchResultsTableViewReuseKey);
  }
  return searchDisplayControllerVC_;
}

const std::shared_ptr<kit::CollectionView>& KSHealthCommunityViewController::collectionView() {
  if (!collectionView_) {
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    // An item as wide as the interface leaves room for one per row, so the grid reads as a list of
    // rows 50 points high.
    layout->setItemSize({KSInterfaceWidth(), 50});
    collectionView_ =
        std::make_shared<kit::CollectionView>(kit::Rect{0, 0, KSInterfaceWidth(), interfaceHeight() - 44}, layout);
    auto self = sharedAs<KSHealthCommunityViewController>();
    collectionView_->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegateFlowLayout>(self));
    collectionView_->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
    // Both classes must be registered before the first dequeue, under the keys that the cell and
    // header methods below ask for.
    collectionView_->registerClass<kit::CollectionViewCell>(kCommunityCellReuseKey);
    collectionView_->registerSupplementaryClass<kit::CollectionReusableView>(kit::CollectionElementKindSectionHeader,
                                                                             kCommunityHeaderReuseKey);
    collectionView_->setBackgroundColor(kit::Color::whiteColor());
  }
  return collectionView_;
}

void KSHealthCommunityViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(collectionView());
  // Called for its side effect: it builds the search controller while the parent is already set,
  // and the result is not needed here.
  searchDisplayControllerVC();
}

void KSHealthCommunityViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}

bool KSHealthCommunityViewController::searchBarShouldBeginEditing(kit::SearchBar&) {
  // The search interface is switched on before the bar takes the focus; returning true then lets
  // the editing go ahead.
  searchDisplayControllerVC()->setActive(true, true);
  return true;
}

std::shared_ptr<kit::TableViewCell> KSHealthCommunityViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                           const kit::IndexPath&) {
  auto cell = table.dequeueReusableCellWithIdentifier(kSearchResultsTableViewReuseKey);
  // A plain cell stands in when the dequeue gives nothing, so the table gets a cell either way.
  return cell ? cell : std::make_shared<kit::TableViewCell>();
}

std::shared_ptr<kit::CollectionViewCell> KSHealthCommunityViewController::cellForItemAtIndexPath(
    kit::CollectionView& cv, const kit::IndexPath& indexPath) {
  auto cell = cv.dequeueReusableCellWithReuseIdentifier(kCommunityCellReuseKey, indexPath);
  if (cell) cell->setBackgroundColor(kit::Color::lightGrayColor());
  return cell;
}

std::shared_ptr<kit::CollectionReusableView> KSHealthCommunityViewController::viewForSupplementaryElementOfKind(
    kit::CollectionView& cv, const std::string&, const kit::IndexPath& indexPath) {
  // The kind passed in is ignored, because the header is the only supplementary kind registered
  // for this grid.
  auto header = cv.dequeueReusableSupplementaryViewOfKind(kit::CollectionElementKindSectionHeader,
                                                          kCommunityHeaderReuseKey, indexPath);
  if (!header) return header;
  header->setBackgroundColor(kit::Color::whiteColor());
  // There is one search bar for whichever header view is in use. It is added only when it sits
  // elsewhere, so a header that already holds it is not touched.
  if (searchBar()->superview() != header) header->addSubview(searchBar());
  return header;
}

kit::Size KSHealthCommunityViewController::referenceSizeForHeaderInSection(kit::CollectionView&,
                                                                           kit::CollectionViewLayout&, long) {
  return {KSInterfaceWidth(), 44};
}

// --- News tab ---

void KSNewsFeedsViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSNewsFeedsViewController>("KSNewsFeedsViewController");
}

const std::shared_ptr<kit::SegmentedControl>& KSNewsFeedsViewController::segmentControl() {
  if (!segmentControl_) {
    segmentControl_ = std::make_shared<kit::SegmentedControl>(std::vector<std::string>{"健康论坛", "健康常识"});
    // Set before the target is added, so this choice does not reach the handler; viewDidLoad sends
    // the event for it later.
    segmentControl_->setSelectedSegmentIndex(1);
    // The control belongs to this controller, and a strong pointer in its handler would close a
    // cycle that keeps both alive.
    std::weak_ptr<KSNewsFeedsViewController> weak = weakAs<KSNewsFeedsViewController>();
    segmentControl_->addTarget(
        shared_from_this(),
        [weak](kit::Control& sender) {
          auto self = weak.lock();
          if (auto control = dynamic_cast<kit::SegmentedControl*>(&sender); self && control)
            self->segmentedControlValueDidChanged(*control);
        },
        kit::ControlEventValueChanged);
  }
  return segmentControl_;
}

const std::shared_ptr<KSHealthCommunityViewController>& KSNewsFeedsViewController::healthCommunityVC() {
  if (!healthCommunityVC_) healthCommunityVC_ = std::make_shared<KSHealthCommunityViewController>();
  return healthCommunityVC_;
}

const std::shared_ptr<KSHealthKnowledgeViewController>& KSNewsFeedsViewController::healthKnowledgeVC() {
  if (!healthKnowledgeVC_) healthKnowledgeVC_ = std::make_shared<KSHealthKnowledgeViewController>();
  return healthKnowledgeVC_;
}

void KSNewsFeedsViewController::segmentedControlValueDidChanged(kit::SegmentedControl& control) {
  // The indexes follow the order of the titles given to the control: 0 is the forum, 1 the
  // knowledge page. Another value, such as that of no selection, leaves the page in front as it
  // is.
  switch (control.selectedSegmentIndex()) {
    case 0: setCurrentMainViewControllerAs(healthCommunityVC()); break;
    case 1: setCurrentMainViewControllerAs(healthKnowledgeVC()); break;
    default: break;
  }
}

void KSNewsFeedsViewController::setCurrentMainViewControllerAs(const std::shared_ptr<kit::ViewController>& child) {
  auto childView = child->view();
  // The page that was in front stays in the hierarchy below the new one, so switching back only
  // changes the order of the views.
  if (childView->superview() != view()) view()->addSubview(childView);
  view()->bringSubviewToFront(childView);
}

void KSNewsFeedsViewController::loadView() {
  kit::ViewController::loadView();
  // The bars are opaque: the children start below the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  for (const std::shared_ptr<kit::ViewController>& child :
       {std::static_pointer_cast<kit::ViewController>(healthCommunityVC()),
        std::static_pointer_cast<kit::ViewController>(healthKnowledgeVC())}) {
    // The parent has to be set before child->view() is read below. Reading it loads the community
    // page, whose loadView builds the search controller from its parent.
    addChildViewController(child);
    child->didMoveToParentViewController(this);
    // Only the size is set here; a child's view joins the hierarchy when
    // setCurrentMainViewControllerAs first picks it.
    child->view()->setFrame(view()->bounds());
  }
}

void KSNewsFeedsViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  setTitle("健康资讯");
  // The first use of the control builds it with index 1 selected, so this event puts the knowledge
  // page in front without a tap.
  segmentControl()->sendActionsForControlEvents(kit::ControlEventValueChanged);
}
