/*
 * Shows the rows of a pager model in a table and opens a row's report. Refreshing and loading more
 * both go through the model; its completion reloads the table and then ends the overlay and the
 * pull animation in a later turn of the main queue. A tapped row fetches its report once and keeps
 * it, so a second tap opens it directly. Callbacks hold the screen weakly, so a request under way
 * does not keep it alive.
 */
#include "management/KSEffectEvaluationListVC.h"

#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/runtime/run_loop.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSReportScreenSupport.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"

void KSEffectEvaluationListVC::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  auto table = tableView();
  table->registerClass<KSEffectEvaluationListCell>(kCellReuseKey);
  std::weak_ptr<KSEffectEvaluationListVC> weak = sharedAs<KSEffectEvaluationListVC>();
  // The table keeps these callbacks and the screen keeps the table, so a strong capture would tie
  // them in a cycle.
  kit::RefreshFooter::addToScrollView(table, [weak] {
    if (auto self = weak.lock()) self->loadMoreData();
  });
  kit::RefreshHeader::addToScrollView(table, [weak] {
    if (auto self = weak.lock()) self->refreshData();
  });
}

void KSEffectEvaluationListVC::didMoveToParentViewController(kit::ViewController* parent) {
  kit::TableViewController::didMoveToParentViewController(parent);
  if (!effectEvaluationModel_) effectEvaluationModel_ = std::make_shared<KSEffectEvaluationItemModel>();
  // A model that already has rows is shown without a new request; a list that is still empty is
  // asked for again whenever this runs. A model made on the line above has no type yet, so its
  // refresh completes at once with the missing-type error.
  if (effectEvaluationModel_->cachedDataList.empty()) refreshData();
}

void KSEffectEvaluationListVC::refreshData() {
  if (!effectEvaluationModel_) effectEvaluationModel_ = std::make_shared<KSEffectEvaluationItemModel>();
  // At most one overlay is added here, however often a refresh is started while one is showing.
  if (kit::ProgressHUD::allHUDsForView(view()).empty()) kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSEffectEvaluationListVC> weak = sharedAs<KSEffectEvaluationListVC>();
  effectEvaluationModel_->refreshListForFirstTimeWithCompletionHandler([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) KSReportScreenSupport::showErrorAboveParent(*self, *error);
    else self->pasteEffectEvaluationListOntoView();
    self->loadDataEndForHeader(true);
  });
}

void KSEffectEvaluationListVC::loadMoreData() {
  if (!effectEvaluationModel_) return;
  std::weak_ptr<KSEffectEvaluationListVC> weak = sharedAs<KSEffectEvaluationListVC>();
  effectEvaluationModel_->loadMoreListWithCompletionHandler([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // The end of the list also arrives as an error, so errors are not shown here; the footer just
    // stops and the rows stay.
    if (!error) self->pasteEffectEvaluationListOntoView();
    self->loadDataEndForHeader(false);
  });
}

void KSEffectEvaluationListVC::pasteEffectEvaluationListOntoView() { tableView()->reloadData(); }

void KSEffectEvaluationListVC::loadDataEndForHeader(bool header) {
  std::weak_ptr<KSEffectEvaluationListVC> weak = sharedAs<KSEffectEvaluationListVC>();
  // The model may complete before its call returns, for instance past the last page, which is
  // still inside the pull callback. Posting to the main queue lets that callback finish before its
  // animation is ended.
  kit::dispatchMain([weak, header] {
    auto self = weak.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (header) {
      if (auto h = kit::RefreshHeader::headerOf(*self->tableView())) h->endRefreshing();
    } else if (auto f = kit::RefreshFooter::footerOf(*self->tableView())) {
      f->endRefreshing();
    }
  });
}

long KSEffectEvaluationListVC::numberOfRowsInSection(kit::TableView&, long) {
  return effectEvaluationModel_ ? static_cast<long>(effectEvaluationModel_->cachedDataList.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSEffectEvaluationListVC::cellForRowAtIndexPath(kit::TableView& table,
                                                                                    const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellReuseKey, indexPath);
  // The row count comes from the same vector, so an index is valid as long as the table is
  // reloaded after each change of the rows; at() throws for one beyond the end.
  const auto& row = effectEvaluationModel_->cachedDataList.at(static_cast<size_t>(indexPath.row));
  cell->textLabel()->setText(row->effectName.value_or(""));
  return cell;
}

void KSEffectEvaluationListVC::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  auto row = effectEvaluationModel_->cachedDataList.at(static_cast<size_t>(indexPath.row));
  const std::string title = row->effectName.value_or("");
  // The report is already there from an earlier tap, so neither a request nor an overlay is
  // needed.
  if (row->effectEvaluationDetailModel) {
    gotoEffectEvaluationDetaipPageWithModel(row, title);
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSEffectEvaluationListVC> weak = sharedAs<KSEffectEvaluationListVC>();
  // The pager's list owns the row. If a refresh replaces the rows while the report is on its way,
  // the row is gone, and the callback then removes the overlay without opening anything.
  std::weak_ptr<KSEffectEvaluationItemModel> weakRow = row;
  row->fetchEffectEvaluationDetailWithCompletionHander([weak, weakRow, title](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      KSReportScreenSupport::showErrorAboveParent(*self, *error);
    } else if (auto row = weakRow.lock()) {
      self->gotoEffectEvaluationDetaipPageWithModel(row, title);
    }
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

void KSEffectEvaluationListVC::gotoEffectEvaluationDetaipPageWithModel(
    const std::shared_ptr<KSEffectEvaluationItemModel>& row, const std::string& titleName) {
  std::shared_ptr<kit::ViewController> screen;
  const std::string& type = row->effectEvaluationType;
  if (type == "hypertension" || type == "diabetes") {
    // The report is stored as a plain kit::Object, so it is cast to the class its type stands for.
    // A missing report or one of another class gives null, and no screen opens.
    auto report = std::dynamic_pointer_cast<KSRiskEvaluationItemModel>(row->effectEvaluationDetailModel);
    if (!report) return;
    auto disease = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
    disease->setDiseaseItemModel(report);
    screen = disease;
  } else if (type == "baseInfo") {
    auto report = std::dynamic_pointer_cast<KSPersonalBasicInfoModel>(row->effectEvaluationDetailModel);
    if (!report) return;
    auto personal = std::make_shared<KSPersonalBasicInfoViewController>();
    personal->setPersonalBasicModel(report);
    screen = personal;
  } else if (type == "lifeInfo") {
    auto report = std::dynamic_pointer_cast<KSLivingHabitInfoModel>(row->effectEvaluationDetailModel);
    if (!report) return;
    auto habit = std::make_shared<KSLivingHabitInfoViewController>();
    habit->setHabitModel(report);
    screen = habit;
  } else {
    return;
  }
  screen->setTitle(titleName);
  auto parent = parentViewController();
  // The navigation controller is looked up two levels above: this list's parent, then that one's
  // parent. If a link is missing, nothing is pushed and the new screen is released on return.
  auto home = parent ? parent->parentViewController() : nullptr;
  auto nav = home ? home->navigationController() : nullptr;
  if (nav) nav->pushViewController(screen, true);
}
