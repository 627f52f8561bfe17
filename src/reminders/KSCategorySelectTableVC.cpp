/*
 * Runs a table for choosing, adding and deleting reminder categories. The working list backs every
 * row after the first, so row n shows element n - 1, and each change to the list must be matched
 * by a table update. The list comes from setCategoryList or from the server, and adding a category
 * fetches it again, while a delete removes just its own row. Network calls show a progress view on
 * the host from hudHost and keep that host until the reply, so it is cleared from the same view.
 */
#include "reminders/KSCategorySelectTableVC.h"

#include <algorithm>
#include <cstdio>

#include "core/KSDataHelper.h"
#include "kit/components/progress_hud.h"
#include "kit/components/semi_modal.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/text_field.h"
#include "ui/SimplifyAlertView.h"

namespace {

void tellError(const kit::OptError& error) {
  KSDataHelper::tipsAlertWithTitle("", error ? error->localizedDescription : std::string(), "确定");
}

}  // namespace

KSCategorySelectTableVC::KSCategorySelectTableVC(kit::TableViewStyle style) : kit::TableViewController(style) {}

// No list leaves the working list alone, while an empty list still counts as handed in and stops
// the fetch in viewDidLoad. Call this before the view loads for that to take effect.
void KSCategorySelectTableVC::setCategoryList(std::optional<CategoryList> list) {
  categoryList_ = std::move(list);
  if (categoryList_)
    editAbleCategoryList_.insert(editAbleCategoryList_.end(), categoryList_->begin(), categoryList_->end());
}

// Prefers the navigation controller's view, so the progress view and the blocked touches cover the
// bar as well as the table.
kit::ViewPtr KSCategorySelectTableVC::hudHost() {
  auto nav = navigationController();
  return nav ? nav->view() : view();
}

void KSCategorySelectTableVC::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  setTitle("选择类别");
  // The rows start below the sheet's bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  auto table = tableView();
  table->registerClass<kit::TableViewCell>(kCategoryTableCellReuseKey);
  table->setTintColor(tintColor());
  if (!categoryList_) loadNetCategoriesAndReloadTableView();
  // The button belongs to this controller's own navigation item, so a strong capture would form a
  // cycle and keep the controller alive.
  std::weak_ptr<KSCategorySelectTableVC> weak = sharedAs<KSCategorySelectTableVC>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Plain, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->dismissSelf();
      }));
}

void KSCategorySelectTableVC::dismissSelf() { kit::SemiModal::dismissSemiModalView(sharedAs<kit::ViewController>()); }

void KSCategorySelectTableVC::loadNetCategoriesAndReloadTableView() {
  auto host = hudHost();
  kit::ProgressHUD::showHUDAddedTo(host, true);
  // Held strongly until the reply, so the controller still exists when the list is replaced.
  auto self = sharedAs<KSCategorySelectTableVC>();
  KSSynchromRemindCategoryModel::fetchAllRemindCategoriesFromNetWithCompletionHandler(
      [self, host](const kit::OptError& error, const std::optional<CategoryList>& categories) {
        if (!error) {
          // Success without a list counts as an empty one. The fetched list replaces the working
          // list, including categories handed in earlier.
          self->editAbleCategoryList_ = categories.value_or(CategoryList{});
          std::weak_ptr<KSCategorySelectTableVC> weak = self;
          kit::dispatchMain([weak] {
            if (auto s = weak.lock()) s->tableView()->reloadData();
          });
        } else if (error->failureReason == "noRecord") {
          std::printf("暂无类型记录\n");
          std::fflush(stdout);
          // None left on the server: rows shown before must go.
          self->editAbleCategoryList_.clear();
          self->tableView()->reloadData();
        } else if (!kit::isStaleReply(error)) {
          tellError(error);
        }
        // Reached from every branch, so the progress view also goes away after an error or a stale
        // reply.
        kit::ProgressHUD::hideAllHUDsForView(host, true);
      });
}

long KSCategorySelectTableVC::numberOfRowsInSection(kit::TableView&, long) {
  // One more than the list, for the "新建类别" row; an empty list still gives one row.
  return static_cast<long>(editAbleCategoryList_.size()) + 1;
}

std::shared_ptr<kit::TableViewCell> KSCategorySelectTableVC::cellForRowAtIndexPath(kit::TableView& table,
                                                                                   const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCategoryTableCellReuseKey, indexPath);
  if (indexPath.row == 0) {
    cell->textLabel()->setText("新建类别");
    cell->setAccessoryType(kit::TableViewCellAccessoryType::None);
    return cell;
  }
  // Row 1 is element 0. at() throws if the table asks for a row the list no longer has, so the two
  // must stay in step.
  const auto& category = editAbleCategoryList_.at(indexPath.row - 1);
  cell->textLabel()->setText(category->categoryName.value_or(""));
  // Compared with isEqual and not by pointer, because a fetched list holds new objects while the
  // current category may come from the presenter.
  bool current = currentCategory_ && category->isEqual(currentCategory_);
  // Set in both cases, since a reused cell may still carry a check mark from another row.
  cell->setAccessoryType(current ? kit::TableViewCellAccessoryType::Checkmark : kit::TableViewCellAccessoryType::None);
  return cell;
}

void KSCategorySelectTableVC::willDisplayCell(kit::TableView&, kit::TableViewCell& cell,
                                              const kit::IndexPath& indexPath) {
  cell.setIndentationLevel(2);
  cell.textLabel()->setTextColor(indexPath.row == 0 ? tintColor() : kit::Color::blackColor());
}

kit::TableViewCellEditingStyle KSCategorySelectTableVC::editingStyleForRowAtIndexPath(kit::TableView&,
                                                                                      const kit::IndexPath& indexPath) {
  // canEditRowAtIndexPath allows every row, so this is what keeps the delete control off the first
  // one.
  return indexPath.row == 0 ? kit::TableViewCellEditingStyle::None : kit::TableViewCellEditingStyle::Delete;
}

void KSCategorySelectTableVC::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row == 0) {
    auto alert = std::make_shared<kit::AlertView>("请输入类别", "", sharedAs<KSCategorySelectTableVC>(), "取消",
                                                  std::vector<std::string>{"保存"});
    alert->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
    if (auto field = alert->textFieldAtIndex(0)) {
      field->setAutocapitalizationType(kit::TextAutocapitalizationType::Sentences);
      field->setReturnKeyType(kit::ReturnKeyType::Done);
      // Keeps the return key disabled while the field is empty.
      field->setEnablesReturnKeyAutomatically(true);
    }
    alert->show();
    return;
  }
  if (indexPath.row - 1 >= static_cast<long>(editAbleCategoryList_.size())) return;
  currentCategory_ = editAbleCategoryList_[indexPath.row - 1];
  // Reloads all rows, so the check mark leaves the old category and appears at the new one.
  table.reloadData();
  auto host = hudHost();
  // Blocks touches during the 0.2 s in which the new check mark is visible, so a second pick
  // cannot start another dismissal. The strong capture below makes sure they are enabled again.
  host->setUserInteractionEnabled(false);
  auto self = sharedAs<KSCategorySelectTableVC>();
  kit::dispatchMainAfter(0.2, [self, host] {
    host->setUserInteractionEnabled(true);
    self->dismissSelf();
  });
}

void KSCategorySelectTableVC::alertViewDidDismissWithButtonIndex(kit::AlertView& alert, long buttonIndex) {
  // Index 1 is "保存"; cancelling ends here.
  if (buttonIndex != 1) return;
  auto field = alert.textFieldAtIndex(0);
  // A name of only spaces or line breaks becomes empty and is refused below.
  std::string name = kit::trimWhitespaceAndNewlines(field ? field->text() : std::string());
  if (name.empty()) {
    KSDataHelper::tipsAlertWithTitle("", "不能保存空类型", "确定");
    return;
  }
  auto category = std::make_shared<KSSynchromRemindCategoryModel>();
  category->categoryName = name;
  auto self = sharedAs<KSCategorySelectTableVC>();
  category->addNewRemindCategoryToNetWithCompletionHandler([self](const kit::OptError& error) {
    if (error) tellError(error);
    else self->loadNetCategoriesAndReloadTableView();
  });
}

void KSCategorySelectTableVC::commitEditingStyle(kit::TableView&, kit::TableViewCellEditingStyle style,
                                                 const kit::IndexPath& indexPath) {
  if (style != kit::TableViewCellEditingStyle::Delete || indexPath.row == 0) return;
  if (indexPath.row - 1 >= static_cast<long>(editAbleCategoryList_.size())) return;
  // Takes the category itself and not its index, because the list may be replaced while the
  // confirmation is open.
  auto category = editAbleCategoryList_[indexPath.row - 1];
  std::weak_ptr<KSCategorySelectTableVC> weak = sharedAs<KSCategorySelectTableVC>();
  SimplifyAlertView::alertWithTitle("确认删除该类别吗？", "删除后可能影响到正在使用的计划，且删除后将不能恢复！",
                                    [weak, category, indexPath](long buttonIndex) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      // Index 0 is "取消": reloading the row closes its open delete
                                      // control.
                                      if (buttonIndex == 0)
                                        self->tableView()->reloadRowsAtIndexPaths(
                                            {indexPath}, kit::TableViewRowAnimation::Automatic);
                                      else self->deleteCategory(category);
                                    },
                                    "取消", {kit::Value("删除"), nullptr});
}

void KSCategorySelectTableVC::deleteCategory(const std::shared_ptr<KSSynchromRemindCategoryModel>& category) {
  auto host = hudHost();
  kit::ProgressHUD::showHUDAddedTo(host, true);
  auto self = sharedAs<KSCategorySelectTableVC>();
  category->deleteRemindCategoryFromNetWithCompletionHandler([self, category, host](const kit::OptError& error) {
    kit::ProgressHUD::hideAllHUDsForView(host, true);
    if (error) {
      tellError(error);
      return;
    }
    auto& list = self->editAbleCategoryList_;
    // Finds the same object by pointer. If a fetch has replaced the list meanwhile, it is not
    // found and the table is left alone.
    auto at = std::find(list.begin(), list.end(), category);
    if (at == list.end()) return;
    // Computed before the erase, which invalidates the iterator. Element 2 is row 3, because of
    // the first row.
    long row = static_cast<long>(at - list.begin()) + 1;
    // The list shrinks before the table is told, so numberOfRowsInSection already gives the new
    // count when the row is removed.
    list.erase(at);
    self->tableView()->deleteRowsAtIndexPaths({{0, row}}, kit::TableViewRowAnimation::Automatic);
  });
}
