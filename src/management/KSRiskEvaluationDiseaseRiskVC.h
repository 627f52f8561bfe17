#pragma once
// The disease-risk report (hypertension or diabetes): a coloured risk
// heading, the risk gauge and risk texts, a table of risk factors with this
// or the previous evaluation's values, and the doctor's comment below.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/pop_tip_view.h"
#include "kit/components/rich_text_label.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/table_view.h"
#include "management/KSPersonalInfoHeaderView.h"
#include "management/KSRiskEvaluationIndicatorView.h"
#include "management/KSRiskEvaluationItemModel.h"

// The table header: heading, gauge and the risk texts on a band.
class KSRiskEvaluationContentHeaderView : public kit::View {
 public:
  // Made through initWithFrame, which adds the subviews.
  explicit KSRiskEvaluationContentHeaderView(const kit::Rect& frame = {});
  static std::shared_ptr<KSRiskEvaluationContentHeaderView> initWithFrame(const kit::Rect& frame);

  double currentRiskLevel() const { return currentRiskLevel_; }
  // Passes a changed level on to the gauge.
  void setCurrentRiskLevel(double level);
  const std::string& headerTitleHTMLText() const { return headerTitleHTMLText_; }
  void setHeaderTitleHTMLText(const std::string& markup);
  const std::string& descriptionHTMLText() const { return descriptionHTMLText_; }
  void setDescriptionHTMLText(const std::string& markup);
  // Stacks heading, gauge and description by their sizes; the header takes their height.
  void updateViewFrame();

  const std::shared_ptr<kit::RichTextLabel>& headerLabel();
  const std::shared_ptr<kit::RichTextLabel>& contentLabel();
  const std::shared_ptr<kit::View>& bgView();
  const std::shared_ptr<KSRiskEvaluationIndicatorView>& indicatorView();

  kit::EdgeInsets contentEdgeInsets{5, 5, 5, 5};
  double contentLabelMinWidth = 0;

 private:
  double currentRiskLevel_ = 0;
  std::string descriptionHTMLText_, headerTitleHTMLText_;
  std::shared_ptr<KSRiskEvaluationIndicatorView> indicatorView_;
  std::shared_ptr<kit::RichTextLabel> contentLabel_, headerLabel_;
  std::shared_ptr<kit::View> bgView_;
};

// One risk-factor row: name, value, reference value.
class KSRiskEvaluationTableViewCell : public kit::TableViewCell {
 public:
  KSRiskEvaluationTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
  void addLablesToView();
  std::shared_ptr<kit::Label> dangerRefrenceLabel, currentRefrenceLabel, refrenceValueLabel;
};

class KSRiskEvaluationDiseaseRiskVC : public KSEdgePanAbleViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "kRiskEvaluationTableViewCellKey";
  static constexpr int kCommentTextViewTag = 10086;

  const std::shared_ptr<KSRiskEvaluationItemModel>& diseaseItemModel() const { return diseaseItemModel_; }
  void setDiseaseItemModel(std::shared_ptr<KSRiskEvaluationItemModel> model) { diseaseItemModel_ = std::move(model); }
  bool isShowCurrentValue() const { return isShowCurrentValue_; }

  const std::shared_ptr<KSPersonalInfoHeaderView>& titleHeaderView();
  std::shared_ptr<kit::View> contentTableViewFooterViewWithDoctorComment(const std::string& comment);
  const std::shared_ptr<kit::View>& contentTableViewSectionHeaderView();
  const std::shared_ptr<KSRiskEvaluationContentHeaderView>& contentTableHeaderView();
  const std::shared_ptr<kit::TableView>& tableView();
  // The column switch button of the section header.
  std::shared_ptr<kit::Button> columnButton() const { return columnButton_; }
  // The bubble shown by the column button, while it is up.
  std::shared_ptr<kit::PopTipView> columnTip() const { return columnTip_.lock(); }

  void loadView() override;
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void previousValueOrCurrentValueSwitch(kit::Button& button);
  void pasteRiskEvaluationDiseaseDataOntoView();

  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  bool isLoaded() const;
  // The report is on its way: shown again, the screen asks for nothing more.
  bool loading_ = false;

  std::shared_ptr<KSRiskEvaluationItemModel> diseaseItemModel_;
  std::shared_ptr<kit::TableView> tableView_;
  std::shared_ptr<KSRiskEvaluationContentHeaderView> contentTableHeaderView_;
  std::shared_ptr<kit::View> contentTableViewSectionHeaderView_;
  std::shared_ptr<kit::View> contentTableViewFooterView_;
  bool isShowCurrentValue_ = true;
  std::shared_ptr<KSPersonalInfoHeaderView> titleHeaderView_;
  std::shared_ptr<kit::Button> columnButton_;
  std::weak_ptr<kit::PopTipView> columnTip_;
};
