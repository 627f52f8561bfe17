/*
 * Shows the knowledge tiles as a grid with a search bar in its header, and decides when they must
 * be fetched again. viewWillAppear checks the stored session and starts refreshData if needed;
 * that and loadMoreData ask the tile model, whose cacheData the grid callbacks read directly. A
 * successful reply queues a grid reload on the main loop and then loadDataEnd, which removes the
 * progress display and ends the footer. Selecting a tile, touching the search bar or following the
 * tip's link leads to another screen.
 */
#include "content/KSHealthKnowledgeViewController.h"

#include "content/KSCommonSenseSubscribleController.h"
#include "content/KSHealthKnowledgeSearchHomeViewController.h"
#include "content/KSHealthKowledgeTileListTableViewController.h"
#include "content/KSInterfaceWidth.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/runtime/run_loop.h"

namespace {
// Must equal the href in the tip text below, since the link handler compares the two.
constexpr const char* kSubscribleLink = "Subscrible";
constexpr const char* kEmptyTips =
    "<font size=17 color='#343434'>您还没有任何订阅资讯<br>请先</font>"
    "<font size=18 color='#86a829'><a href='Subscrible'><b>订阅资讯</b></a></font>";
}  // namespace

KSHealthKnowledgeViewController::KSHealthKnowledgeViewController()
    : kit::CollectionViewController(std::make_shared<KSHealthKnowledgeLayout>()) {}

const std::shared_ptr<KSCommonSenseTileModel>& KSHealthKnowledgeViewController::commonSenseModel() {
  if (!commonSenseModel_) commonSenseModel_ = std::make_shared<KSCommonSenseTileModel>();
  return commonSenseModel_;
}

// Made on first use, not in the constructor: the delegate is a shared pointer to this controller,
// and none owns it until construction has ended.
const std::shared_ptr<kit::SearchBar>& KSHealthKnowledgeViewController::searchBar() {
  if (!searchBar_) {
    searchBar_ = std::make_shared<kit::SearchBar>(kit::Rect{});
    searchBar_->sizeToFit();
    searchBar_->setTintColor(kit::Color::whiteColor());
    searchBar_->setPlaceholder(kKnowledgeSearchPlaceholder);
    searchBar_->setDelegate(
        std::static_pointer_cast<kit::SearchBarDelegate>(sharedAs<KSHealthKnowledgeViewController>()));
  }
  return searchBar_;
}

const std::shared_ptr<kit::RichTextLabel>& KSHealthKnowledgeViewController::emptySubscribleTipsLabel() {
  if (!emptySubscribleTipsLabel_) {
    emptySubscribleTipsLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{1, 1, view()->bounds().width(), 1});
    emptySubscribleTipsLabel_->setText(kEmptyTips);
    emptySubscribleTipsLabel_->setTextAlignment(kit::TextAlignment::Center);
    emptySubscribleTipsLabel_->setDelegate(
        std::static_pointer_cast<kit::RichTextLabelDelegate>(sharedAs<KSHealthKnowledgeViewController>()));
    // The starting frame has the view's width and a height of 1; the measured size replaces both,
    // while the origin stays until viewDidLoad centres the label.
    kit::Rect f = emptySubscribleTipsLabel_->frame();
    f.size = emptySubscribleTipsLabel_->optimumSize();
    emptySubscribleTipsLabel_->setFrame(f);
  }
  return emptySubscribleTipsLabel_;
}

// The cell and header classes are registered before the grid can ask for either: the dequeue calls
// further down use the same two keys and would otherwise have no class to make.
void KSHealthKnowledgeViewController::loadView() {
  kit::CollectionViewController::loadView();
  auto cv = collectionView();
  cv->registerClass<KSHealthKnowledgeCollectionCell>(kCollectionViewCellReuseKey);
  cv->registerSupplementaryClass<kit::CollectionReusableView>(kit::CollectionElementKindSectionHeader,
                                                              kCollectionViewSupplementaryElementReuseKey);
}

void KSHealthKnowledgeViewController::viewDidLoad() {
  kit::CollectionViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  // Weak, because the footer belongs to a view this controller owns; a strong pointer in its block
  // would keep both alive.
  std::weak_ptr<KSHealthKnowledgeViewController> weak = weakAs<KSHealthKnowledgeViewController>();
  kit::RefreshFooter::addToScrollView(collectionView(), [weak] {
    if (auto self = weak.lock()) self->loadMoreData();
  });
  if (auto parent = parentViewController())
    parent->navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  view()->addSubview(emptySubscribleTipsLabel());
  // Uses the field directly, which is set because the accessor ran just before. Centring has to
  // follow sizing, as it places the label by its middle.
  emptySubscribleTipsLabel_->setCenter(view()->bounds().center());
  // Hidden until a reply shows that there are no tiles, so the tip does not appear while the first
  // request is out.
  emptySubscribleTipsLabel_->setHidden(true);
}

void KSHealthKnowledgeViewController::viewWillAppear(bool animated) {
  kit::CollectionViewController::viewWillAppear(animated);
  // The ticket ends with the session it was taken in. Tiles of that session are removed at once,
  // and the empty list then makes the tests below fetch again, for a visitor too.
  if (!listSession_ && !commonSenseModel()->cacheData.empty()) {
    commonSenseModel()->cacheData.clear();
    collectionView()->reloadData();
  }
  // For a member the flag is set after a successful reply, so a failed fetch is tried again at the
  // next appearance. A visitor, or a member whose flag is set, fetches when the list is empty.
  if (KSUserModel::isCurrentUserValid() && !KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds) refreshData();
  else if (commonSenseModel()->cacheData.empty()) refreshData();
}

void KSHealthKnowledgeViewController::viewDidAppear(bool animated) {
  kit::CollectionViewController::viewDidAppear(animated);
  auto parent = parentViewController();
  if (!parent || parent->navigationItem()->leftBarButtonItem()) return;
  std::weak_ptr<KSHealthKnowledgeViewController> weak = weakAs<KSHealthKnowledgeViewController>();
  parent->navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Refresh,
                                             [weak](kit::BarButtonItem&) {
                                               if (auto self = weak.lock()) self->refreshData();
                                             }),
      false);
}

void KSHealthKnowledgeViewController::refreshData() {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  const bool signedIn = KSUserModel::isCurrentUserValid();
  // Taken as the request is made, not when it is answered: a logout in between is then noticed at
  // the next appearance.
  listSession_ = KSUserModel::currentSession();
  std::weak_ptr<KSHealthKnowledgeViewController> weak = weakAs<KSHealthKnowledgeViewController>();
  commonSenseModel()->refreshCommonSenseTilesWithOrgCode(
      KSCurrentOrgCode(), signedIn,
      [weak](const kit::OptError& error, const std::optional<KSCommonSenseTileModel::TileList>&) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          // A stale reply was overtaken by a newer request, so it is no error to tell the user
          // about.
          if (!kit::isStaleReply(error)) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
        } else {
          // The controller may be gone before the queued block runs, so the block takes the weak
          // pointer and looks it up again.
          kit::dispatchMain([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (KSUserModel::isCurrentUserValid()) KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds = true;
            self->collectionView()->reloadData();
            // Set either way, so tiles that arrive after an empty list hide the tip again.
            self->emptySubscribleTipsLabel()->setHidden(!self->commonSenseModel()->cacheData.empty());
          });
        }
        // Runs on failure too; without it the progress display would stay. After a success it is
        // queued behind the reload.
        self->loadDataEnd();
      });
}

// A further page neither renews the session ticket nor touches the tip, since it extends the list
// that refreshData asked for.
void KSHealthKnowledgeViewController::loadMoreData() {
  std::weak_ptr<KSHealthKnowledgeViewController> weak = weakAs<KSHealthKnowledgeViewController>();
  commonSenseModel()->loadMoreCommonSenseTilesWithOrgCode(
      KSCurrentOrgCode(), KSUserModel::isCurrentUserValid(),
      [weak](const kit::OptError& error, const std::optional<KSCommonSenseTileModel::TileList>&) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          if (!kit::isStaleReply(error)) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
        } else {
          kit::dispatchMain([weak] {
            if (auto self = weak.lock()) self->collectionView()->reloadData();
          });
        }
        self->loadDataEnd();
      });
}

void KSHealthKnowledgeViewController::loadDataEnd() {
  std::weak_ptr<KSHealthKnowledgeViewController> weak = weakAs<KSHealthKnowledgeViewController>();
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (auto footer = kit::RefreshFooter::footerOf(*self->collectionView())) footer->endRefreshing();
  });
}

long KSHealthKnowledgeViewController::numberOfItemsInSection(kit::CollectionView&, long) {
  return static_cast<long>(commonSenseModel()->cacheData.size());
}

std::shared_ptr<kit::CollectionViewCell> KSHealthKnowledgeViewController::cellForItemAtIndexPath(
    kit::CollectionView& cv, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSHealthKnowledgeCollectionCell>(
      cv.dequeueReusableCellWithReuseIdentifier(kCollectionViewCellReuseKey, indexPath));
  const auto& tiles = commonSenseModel()->cacheData;
  // The index is checked because the list can change before the grid has reloaded; a cell past the
  // end is not filled.
  if (cell && indexPath.item() < static_cast<long>(tiles.size())) cell->setTileModel(tiles[indexPath.item()]);
  return cell;
}

std::shared_ptr<kit::CollectionReusableView> KSHealthKnowledgeViewController::viewForSupplementaryElementOfKind(
    kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& indexPath) {
  auto header = cv.dequeueReusableSupplementaryViewOfKind(kind, kCollectionViewSupplementaryElementReuseKey, indexPath);
  if (!header) return header;
  header->setBackgroundColor(kit::Color::whiteColor());
  // One search bar serves whichever header is dequeued: it moves to a new header and is not added
  // twice to the same one.
  if (searchBar()->superview() != header) header->addSubview(searchBar());
  return header;
}

kit::Size KSHealthKnowledgeViewController::sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&,
                                                                  const kit::IndexPath&) {
  return {90, 100};
}

std::optional<kit::EdgeInsets> KSHealthKnowledgeViewController::insetForSectionAtIndex(kit::CollectionView&,
                                                                                       kit::CollectionViewLayout&,
                                                                                       long) {
  // On a grid 320 wide, 290 remain between the side insets: three cells 90 wide with two gaps of 5
  // take 280, and a fourth would not fit.
  return kit::EdgeInsets{17, 15, 10, 15};
}

double KSHealthKnowledgeViewController::minimumLineSpacingForSectionAtIndex(kit::CollectionView&,
                                                                            kit::CollectionViewLayout&, long) {
  return 20;
}

double KSHealthKnowledgeViewController::minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&,
                                                                                 kit::CollectionViewLayout&, long) {
  return 5;
}

kit::Size KSHealthKnowledgeViewController::referenceSizeForHeaderInSection(kit::CollectionView&,
                                                                           kit::CollectionViewLayout&, long) {
  return {KSInterfaceWidth(), 44};
}

void KSHealthKnowledgeViewController::didSelectItemAtIndexPath(kit::CollectionView& cv,
                                                               const kit::IndexPath& indexPath) {
  cv.deselectItemAtIndexPath(indexPath, true);
  const auto& tiles = commonSenseModel()->cacheData;
  if (indexPath.item() >= static_cast<long>(tiles.size())) return;
  auto list =
      KSHealthKowledgeTileListTableViewController::initWithStyle(kit::TableViewStyle::Plain, tiles[indexPath.item()]);
  list->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(list, true);
}

// The bar acts as a button: returning false refuses the editing, and the search page is pushed
// without animation in its place.
bool KSHealthKnowledgeViewController::searchBarShouldBeginEditing(kit::SearchBar&) {
  auto search = std::make_shared<KSHealthKnowledgeSearchHomeViewController>();
  search->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(search, false);
  return false;
}

void KSHealthKnowledgeViewController::richTextLabelDidSelectLinkWithURL(kit::RichTextLabel&, const std::string& url) {
  if (url != kSubscribleLink) return;
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  if (!delegate) return;
  auto nav = std::make_shared<kit::NavigationController>(std::make_shared<KSCommonSenseSubscribleController>());
  // Presented from the tab bar controller in a navigation controller of its own, not pushed on
  // this page's stack.
  delegate->tabBarController()->presentViewController(nav, true, [] {});
}
