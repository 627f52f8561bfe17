/*
 * Lets the member pick tiles in a grid and sends the picked set on Done. Appearing loads the tiles
 * into the tile model, the cells flip marks on those same tile objects, and saving collects the
 * marks from that list, so no separate selection is kept. Reply blocks hold the screen weakly and
 * do nothing once it is gone. A failed save leaves the screen open with its marks, while a
 * successful one closes it.
 */
#include "content/KSCommonSenseSubscribleController.h"

#include "content/KSCommonSenseSubscribleCell.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/runtime/run_loop.h"

namespace {
std::shared_ptr<kit::CollectionViewFlowLayout> subscribleLayout() {
  auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
  layout->setItemSize({90, 65});
  layout->setLoneItemAtLineStart(true);
  return layout;
}
}  // namespace

KSCommonSenseSubscribleController::KSCommonSenseSubscribleController()
    : kit::CollectionViewController(subscribleLayout()) {}

// Made on first use and kept, so the grid can ask for its item count before anything has loaded
// and gets 0.
const std::shared_ptr<KSCommonSenseTileModel>& KSCommonSenseSubscribleController::tileModel() {
  if (!tileModel_) tileModel_ = std::make_shared<KSCommonSenseTileModel>();
  return tileModel_;
}

void KSCommonSenseSubscribleController::viewDidLoad() {
  kit::CollectionViewController::viewDidLoad();
  // The bars are opaque: the grid starts below the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  auto cv = collectionView();
  cv->setBackgroundColor(kit::Color::whiteColor());
  setTitle("资讯订阅");
  // New cells come from the nib, since their outlets and action are connected there; the
  // identifier passed in is not needed.
  cv->registerCellMaker(kCellReuseIdentifier, [](const std::string&) -> std::shared_ptr<kit::CollectionReusableView> {
    return KSCommonSenseSubscribleCell::loadFromNib();
  });
  // A cell's button reacts at once.
  cv->setDelaysContentTouches(false);
  // The screen's navigation item keeps the button and the button keeps this block, so a strong
  // reference would form a cycle.
  std::weak_ptr<KSCommonSenseSubscribleController> weak = weakAs<KSCommonSenseSubscribleController>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Done, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->rightBarButtonAction();
      }));
}

void KSCommonSenseSubscribleController::viewWillAppear(bool animated) {
  kit::CollectionViewController::viewWillAppear(animated);
  // A list that is already filled is not fetched again, which also preserves marks changed but not
  // yet saved when the screen reappears.
  if (!tileModel()->cacheData.empty()) return;
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSCommonSenseSubscribleController> weak = weakAs<KSCommonSenseSubscribleController>();
  tileModel()->loadAllCommonSenseTilesWithOrgCode(KSCurrentOrgCode(), [weak](const kit::OptError& error, const auto&) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      if (!kit::isStaleReply(error)) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    } else {
      // Set even when the reply holds no tiles, which tells an empty list that was loaded from one
      // that never came.
      self->tilesLoaded_ = true;
      // The model has replaced its list before this block runs; only the redraw is put off, and
      // the screen is looked up again because it may be gone by then.
      kit::dispatchMain([weak] {
        if (auto self = weak.lock()) self->collectionView()->reloadData();
      });
    }
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

void KSCommonSenseSubscribleController::rightBarButtonAction() {
  std::weak_ptr<KSCommonSenseSubscribleController> weak = weakAs<KSCommonSenseSubscribleController>();
  // The save names the member: a visitor signs in first, and stays on cancelling.
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak](bool authorized) {
        if (auto self = weak.lock(); self && authorized) self->save();
      },
      false);
}

void KSCommonSenseSubscribleController::save() {
  // Without the tiles there are no marks: an empty set would unsubscribe every tile.
  if (!tilesLoaded_) return leave();
  std::string ids;
  // Builds the list in grid order: marked tiles 3 and 7 give "3" and then "3,7". With no marks the
  // text stays empty, which is a valid choice once the tiles have loaded.
  for (const auto& tile : tileModel()->cacheData)
    if (tile->didSubscribled) ids += (ids.empty() ? "" : ",") + tile->senseTileId.value_or("");
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSCommonSenseSubscribleController> weak = weakAs<KSCommonSenseSubscribleController>();
  tileModel()->saveUserSubscriblesInServerWithIDs(ids, [weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    } else {
      // Cleared only after a successful save and before leaving; a failed save leaves the flag as
      // it was.
      KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds = false;
      self->leave();
    }
    // Runs after leave as well; the locked pointer keeps the screen and its view alive until this
    // block ends.
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

void KSCommonSenseSubscribleController::leave() {
  auto nav = navigationController();
  // When nothing can be popped, as for the root of a navigation stack, control falls through to
  // the dismissal.
  if (nav && nav->popViewControllerAnimated(true)) return;
  if (auto delegate = KSAppDelegateInterface::sharedDelegate())
    delegate->tabBarController()->dismissViewControllerAnimated(true, [] {});
}

long KSCommonSenseSubscribleController::numberOfItemsInSection(kit::CollectionView&, long) {
  return static_cast<long>(tileModel()->cacheData.size());
}

std::shared_ptr<kit::CollectionViewCell> KSCommonSenseSubscribleController::cellForItemAtIndexPath(
    kit::CollectionView& cv, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSCommonSenseSubscribleCell>(
      cv.dequeueReusableCellWithReuseIdentifier(kCellReuseIdentifier, indexPath));
  const auto& tiles = tileModel()->cacheData;
  // The list may be replaced between counting and this call, as the redraw follows later, so the
  // index is checked again. Beyond the end the cell is returned without being filled.
  if (cell && indexPath.item() < static_cast<long>(tiles.size())) cell->setTempModel(tiles[indexPath.item()]);
  return cell;
}

std::optional<kit::EdgeInsets> KSCommonSenseSubscribleController::insetForSectionAtIndex(kit::CollectionView&,
                                                                                         kit::CollectionViewLayout&,
                                                                                         long) {
  // In a row 320 wide, 296 points remain between the side insets: three items of 90 with two gaps
  // of 4 take 278, and a fourth would not fit.
  return kit::EdgeInsets{15, 12, 15, 12};
}

double KSCommonSenseSubscribleController::minimumLineSpacingForSectionAtIndex(kit::CollectionView&,
                                                                              kit::CollectionViewLayout&, long) {
  return 4;
}

double KSCommonSenseSubscribleController::minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&,
                                                                                   kit::CollectionViewLayout&, long) {
  return 4;
}
