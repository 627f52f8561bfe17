#pragma once
// The earlier evaluations of one assess type, page after page (pull down to
// refresh, pull up for more); a row opens its report in the screen of its type.
#include <memory>
#include <string>

#include "kit/controllers/table_view_controller.h"
#include "management/KSEffectEvaluationItemModel.h"

class KSEffectEvaluationListCell : public kit::TableViewCell {
 public:
  using kit::TableViewCell::TableViewCell;
};

class KSEffectEvaluationListVC : public kit::TableViewController {
 public:
  static constexpr const char* kCellReuseKey = "kEffectEvaluationTableViewCellReuseKey";

  explicit KSEffectEvaluationListVC(kit::TableViewStyle style = kit::TableViewStyle::Plain)
      : kit::TableViewController(style) {}

  const std::shared_ptr<KSEffectEvaluationItemModel>& effectEvaluationModel() const { return effectEvaluationModel_; }
  void setEffectEvaluationModel(std::shared_ptr<KSEffectEvaluationItemModel> model) {
    effectEvaluationModel_ = std::move(model);
  }

  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void refreshData();
  void loadMoreData();
  void pasteEffectEvaluationListOntoView();
  // Later on the main queue: hides the overlays and ends the header's (YES)
  // or the footer's (NO) animation.
  void loadDataEndForHeader(bool header);
  void gotoEffectEvaluationDetaipPageWithModel(const std::shared_ptr<KSEffectEvaluationItemModel>& row,
                                               const std::string& titleName);

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KSEffectEvaluationItemModel> effectEvaluationModel_;
};
