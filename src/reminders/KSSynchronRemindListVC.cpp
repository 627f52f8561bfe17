/*
 * Shows the shared model's reminders and starts adding, editing and deleting them. Row counts,
 * heights and cells read that shared list directly, so each change to it must be followed by a
 * matching table update. Adding and tapping use the same segue, and currentIndexPath_ tells
 * prepareForSegue which was meant: empty for a new reminder, set for an existing one.
 * registerClasses has to run before instantiateFromStoryboard, because the scenes name those
 * classes.
 */
#include "reminders/KSSynchronRemindListVC.h"

#include <algorithm>

#include "core/KSDataHelper.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/foundation/generation.h"
#include "kit/runtime/run_loop.h"
#include "reminders/KSCategorySelectTableVC.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "reminders/KSRemindTimePickTextField.h"
#include "reminders/KSSynchronRemindDetailVC.h"
#include "reminders/KSSynchronRemindListCell.h"
#include "ui/LengthLimitedInputView.h"
#include "ui/SimplifyAlertView.h"

namespace {

void tellListError(const kit::OptError& error) {
  KSDataHelper::tipsAlertWithTitle("", error ? error->localizedDescription : std::string(), "确定");
}

}  // namespace

KSSynchronRemindListVC::KSSynchronRemindListVC() {
  bindAction("addBarButtonItemAction:", [this](kit::Object* sender) { addBarButtonItemAction(sender); });
}

// The names are the ones used in the storyboard. Classes that need a particular way of
// construction are registered with a factory, such as LengthLimitedInputView, which is made
// through initWithCoder.
void KSSynchronRemindListVC::registerClasses() {
  auto& registry = kit::ClassRegistry::shared();
  registry.registerClass<KSSynchronRemindListVC>("KSSynchronRemindListVC");
  registry.registerClass<KSSynchronRemindListCell>("KSSynchronRemindListCell");
  registry.registerClass("KSSynchronRemindDetailVC", [](const kit::Value&) {
    return std::static_pointer_cast<kit::Object>(std::make_shared<KSSynchronRemindDetailVC>());
  });
  registry.registerClass("KSRemindTimePickTextField", [] {
    return std::static_pointer_cast<kit::Object>(std::make_shared<KSRemindTimePickTextField>());
  });
  registry.registerClass("LengthLimitedInputView",
                         [] { return std::static_pointer_cast<kit::Object>(LengthLimitedInputView::initWithCoder()); });
  registry.registerClass<KSLocalRemindDisplayViewController>("KSLocalRemindDisplayViewController");
}

std::shared_ptr<KSSynchronRemindListVC> KSSynchronRemindListVC::instantiateFromStoryboard(kit::OptError* error) {
  auto storyboard = kit::Storyboard::storyboardWithName("SynchronRemind", error);
  if (!storyboard) return nullptr;
  // The result is also null when the initial scene is of another class, so callers should test the
  // pointer and not only the error.
  return std::dynamic_pointer_cast<KSSynchronRemindListVC>(storyboard->instantiateInitialViewController(error));
}

void KSSynchronRemindListVC::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  setTitle("自我计划");
  auto table = tableView();
  table->setSeparatorInset({0, 16, 0, 16});
  table->setTableFooterView(std::make_shared<kit::View>());
  // A back item labels the button on the screen pushed above this one, so the text appears in the
  // editor's bar.
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  loadRemindListAndReloadTableView();
}

// Runs on first load and again from the editor after a successful save. The callback holds the
// list weakly, so a late reply does nothing once the screen is gone.
void KSSynchronRemindListVC::loadRemindListAndReloadTableView() {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSSynchronRemindListVC> weak = sharedAs<KSSynchronRemindListVC>();
  KSSynchronRemindModel::sharedInstance()->fetchAllRemindsFromNetWithCompletionHandler(
      [weak](const kit::OptError& error, const KSSynchronRemindModel::Reminds&) {
        auto self = weak.lock();
        if (!self) return;
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
        // The overlay is already down at this point; a stale reply then causes neither an alert
        // nor a reload.
        if (kit::isStaleReply(error)) return;
        if (error) tellListError(error);
        // Also after a failure: "noRecord" has emptied the list, and rows it no longer has must go.
        self->tableView()->reloadData();
      });
}

void KSSynchronRemindListVC::addBarButtonItemAction(kit::Object*) {
  // An empty path makes prepareForSegue open the editor for a new reminder.
  currentIndexPath_.reset();
  performSegueWithIdentifier(kNewRemindDetailVCSegue, shared_from_this());
}

void KSSynchronRemindListVC::prepareForSegue(kit::StoryboardSegue& segue, const std::shared_ptr<kit::Object>& sender) {
  if (segue.identifier() == kNewRemindDetailVCSegue) {
    if (auto detail = std::dynamic_pointer_cast<KSSynchronRemindDetailVC>(segue.destinationViewController())) {
      detail->previousVC = sharedAs<KSSynchronRemindListVC>();
      if (!currentIndexPath_) {
        detail->remindModel.reset();
      } else {
        // The editor writes into its own copy: the list shows what the server holds.
        auto remind = remindAt(currentIndexPath_->row);
        detail->remindModel = remind ? remind->draft() : nullptr;
        // The choice is used up here and does not outlive this transition.
        currentIndexPath_.reset();
      }
    }
  }
  kit::TableViewController::prepareForSegue(segue, sender);
}

// Returns null when no list is loaded or the row is outside it: with three reminders, rows 0 to 2
// are found and row 3 is not. Callers depend on this when the list has changed since the table
// last counted its rows.
std::shared_ptr<KSSynchronRemindModel> KSSynchronRemindListVC::remindAt(long row) const {
  const auto& reminds = KSSynchronRemindModel::sharedInstance()->allNetReminds();
  if (!reminds || row < 0 || row >= static_cast<long>(reminds->size())) return nullptr;
  return (*reminds)[row];
}

long KSSynchronRemindListVC::numberOfRowsInSection(kit::TableView&, long) {
  const auto& reminds = KSSynchronRemindModel::sharedInstance()->allNetReminds();
  return reminds ? static_cast<long>(reminds->size()) : 0;
}

// The height comes ready-made with the reminder, so a change to the cell's margins or font needs
// the same change where that height is measured.
double KSSynchronRemindListVC::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  auto remind = remindAt(indexPath.row);
  return remind ? remind->cellHeightValue : -1;
}

std::shared_ptr<kit::TableViewCell> KSSynchronRemindListVC::cellForRowAtIndexPath(kit::TableView& table,
                                                                                  const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kRemindListCellReuseKey, indexPath);
  if (auto row = std::dynamic_pointer_cast<KSSynchronRemindListCell>(cell))
    row->setRemindModel(remindAt(indexPath.row));
  return cell;
}

void KSSynchronRemindListVC::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  // The path must be set before the segue is performed, because prepareForSegue reads it to find
  // the reminder.
  currentIndexPath_ = indexPath;
  table.deselectRowAtIndexPath(indexPath, true);
  performSegueWithIdentifier(kNewRemindDetailVCSegue, shared_from_this());
}

void KSSynchronRemindListVC::commitEditingStyle(kit::TableView&, kit::TableViewCellEditingStyle style,
                                                const kit::IndexPath& indexPath) {
  if (style != kit::TableViewCellEditingStyle::Delete) return;
  // The reminder itself is captured for the deletion, not just its row, since the list may change
  // while the question is open.
  auto remind = remindAt(indexPath.row);
  if (!remind) return;
  std::weak_ptr<KSSynchronRemindListVC> weak = sharedAs<KSSynchronRemindListVC>();
  std::make_shared<SimplifyAlertView>()->alertWithTitle(
      "确认删除该计划吗？", "删除后不能恢复！",
      [weak, remind, indexPath](long buttonIndex) {
        auto self = weak.lock();
        if (!self) return;
        // Button 0 is "取消"; reloading the row closes its opened delete button.
        if (buttonIndex == 0) {
          self->tableView()->reloadRowsAtIndexPaths({indexPath}, kit::TableViewRowAnimation::Automatic);
          return;
        }
        self->deleteRemind(remind);
      },
      "取消", "删除");
}

// The overlay's host view is captured strongly, so the overlay is removed even if this screen has
// gone by the time the server answers. The row stays in place until the server confirms, and a
// failure only shows the error.
void KSSynchronRemindListVC::deleteRemind(const std::shared_ptr<KSSynchronRemindModel>& remind) {
  auto nav = navigationController();
  kit::ViewPtr hudHost = nav ? nav->view() : view();
  kit::ProgressHUD::showHUDAddedTo(hudHost, true);
  std::weak_ptr<KSSynchronRemindListVC> weak = sharedAs<KSSynchronRemindListVC>();
  remind->deleteRemindFromNetWithCompletionHandler([weak, remind, hudHost](const kit::OptError& error) {
    kit::ProgressHUD::hideAllHUDsForView(hudHost, true);
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      tellListError(error);
      return;
    }
    // The row of that very reminder now, wherever the list has it.
    auto shared = KSSynchronRemindModel::sharedInstance();
    KSSynchronRemindModel::RemindList left = shared->allNetReminds().value_or(KSSynchronRemindModel::RemindList{});
    // The search compares pointers, not contents. If a fetch has meanwhile replaced the objects,
    // nothing matches and the reload further down brings the table up to date.
    auto at = std::find(left.begin(), left.end(), remind);
    if (at != left.end()) {
      // The row is computed before erase invalidates the iterator, and the shared list is updated
      // before the table, which counts its rows again. Deleting B from A, B, C gives row 1 and
      // leaves two reminders, one fewer than the table showed.
      long row = static_cast<long>(at - left.begin());
      left.erase(at);
      shared->setAllNetReminds(left);
      self->tableView()->deleteRowsAtIndexPaths({{0, row}}, kit::TableViewRowAnimation::Automatic);
    }
    // Fetches the list again after the deletion. An error is not reported here, and the table
    // reloads either way, through a block queued on the main loop.
    shared->fetchAllRemindsFromNetWithCompletionHandler(
        [weak](const kit::OptError&, const KSSynchronRemindModel::Reminds&) {
          kit::dispatchMain([weak] {
            if (auto self = weak.lock()) self->tableView()->reloadData();
          });
        });
  });
}
