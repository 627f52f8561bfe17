/*
 * Declares the screen that owns the report model and the table showing it, and that acts as the
 * table's data source and delegate. The model is the source of the factor rows, while the age rows
 * come from a list of prepared paragraphs, so a new report needs startPasteDataOntoViewBoard and
 * not just a table reload. A creator with a report at hand sets it before the view loads;
 * otherwise the screen fetches one when it gets a parent.
 */
#pragma once
// The lifestyle report: the score with its good or bad indicator, the
// lifestyle factors with score and improvement columns (each switched
// through a bubble), and the three health ages with their comments.
#include <memory>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/pop_tip_view.h"
#include "kit/components/rich_text_label.h"
#include "kit/views/table_view.h"
#include "management/KSLivingHabitInfoModel.h"
#include "management/KSLivingHabitInfoViews.h"
#include "management/KSPersonalInfoHeaderView.h"

// Must be owned by a shared_ptr: the table and the callbacks receive weak references made from the
// object itself.
class KSLivingHabitInfoViewController : public KSEdgePanAbleViewController,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate,
                                        public kit::PopTipViewDelegate {
 public:
  // The cells are looked up under these keys, but the code never assigns them to a cell, so reuse
  // depends on the nib's cells carrying the same identifiers.
  static constexpr const char* kHealthStyleCellKey = "kLivingHabitHealthStyleCellKey";
  static constexpr const char* kHealthAgeCellKey = "kLivingHabitHealthAgeCellKey";

  const std::shared_ptr<KSPersonalInfoHeaderView>& titleHeaderView();
  const std::shared_ptr<kit::RichTextLabel>& mouldLabel();
  const std::shared_ptr<KSLivingHabitTableViewHeaderView>& tableViewHeaderView();
  const std::shared_ptr<kit::View>& sectionOneFooterView();
  const std::shared_ptr<KSLivingHabitSectionOneHeaderView>& sectionOneHeaderView();
  const std::shared_ptr<KSLivingHabitSectionTwoHeaderView>& sectionTwoHeaderView();
  // Made empty on first use unless the creator set one.
  const std::shared_ptr<KSLivingHabitInfoModel>& habitModel();
  // Just stores the pointer. Once the screen is showing, call startPasteDataOntoViewBoard as well,
  // or the header and the age rows keep the old report's values.
  void setHabitModel(std::shared_ptr<KSLivingHabitInfoModel> model) { habitModel_ = std::move(model); }
  const std::shared_ptr<kit::TableView>& mainTableView();
  const std::vector<std::string>& sectionTwoDataSource() const { return sectionTwoDataSource_; }
  const std::shared_ptr<kit::PopTipView>& imprveTipView() const { return imprveTipView_; }
  // The score bubble while it is up.
  std::shared_ptr<kit::PopTipView> scoreTip() const { return scoreTip_.lock(); }

  void loadView() override;
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void scoreShowTypeButtonAction(kit::Button& button);
  void improveShowTypeButtonAction(kit::Button& button);
  void popTipItemButtonAction(kit::Button& button);
  void popTipViewWasDismissedByUser(kit::PopTipView& popTipView) override;
  void startPasteDataOntoViewBoard();

  long numberOfSectionsInTableView(kit::TableView&) override { return 2; }
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  // True when the model has factors or holds an earlier report; either one stops a fetch.
  bool isLoaded();
  // The report is on its way: shown again, the screen asks for nothing more.
  bool loading_ = false;
  // Object `index` of the nib, loaded anew with the screen as owner.
  std::shared_ptr<kit::Object> nibObject(size_t index);

  std::shared_ptr<KSLivingHabitInfoModel> habitModel_;
  std::shared_ptr<kit::TableView> mainTableView_;
  std::shared_ptr<KSLivingHabitSectionOneHeaderView> sectionOneHeaderView_;
  std::shared_ptr<KSLivingHabitSectionTwoHeaderView> sectionTwoHeaderView_;
  std::shared_ptr<kit::View> sectionOneFooterView_;
  std::shared_ptr<KSLivingHabitTableViewHeaderView> tableViewHeaderView_;
  // One marked-up paragraph per row of the second section, used both for measuring the row and for
  // filling its cell.
  std::vector<std::string> sectionTwoDataSource_;
  std::shared_ptr<kit::RichTextLabel> mouldLabel_;
  std::shared_ptr<KSPersonalInfoHeaderView> titleHeaderView_;
  std::shared_ptr<kit::PopTipView> imprveTipView_;
  // Weak, unlike the improve bubble: the tap is handled by the callback given to the bubble, so
  // nothing here has to keep it alive.
  std::weak_ptr<kit::PopTipView> scoreTip_;
};
