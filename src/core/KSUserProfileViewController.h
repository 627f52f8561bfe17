#pragma once
// The member's personal information in one list: nickname, e-mail, WeChat
// number, gender, identity-card number and birthday, saved through the user
// model. The edits live in the controls only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/button.h"
#include "kit/views/table_view.h"
#include "kit/views/text_field.h"
#include "ui/KSDateTimePickTextField.h"

class KSUserProfileViewController : public KSEdgePanAbleViewController,
                                    public kit::TableViewDataSource,
                                    public kit::TableViewDelegate,
                                    public kit::TextFieldDelegate {
 public:
  static constexpr const char* kUserProfileCellIdentifier = "kUserProfileCellIdentifier";

  // Each made on first use.
  const std::shared_ptr<kit::TableView>& mainTableView();
  const kit::ViewPtr& sectionHeaderView();
  const std::vector<std::string>& cellTipsTextArray();
  const kit::TextFieldPtr& nickNameTextField();
  const kit::TextFieldPtr& emailTextField();
  const kit::TextFieldPtr& weixinTextField();
  const kit::ViewPtr& genderSelectView();
  // "男" then "女"; at most one is selected.
  const std::vector<std::shared_ptr<kit::Button>>& genderPickButtonArray();
  const kit::TextFieldPtr& identityCardNumberTextField();
  const std::shared_ptr<KSDateTimePickTextField>& birthdayPickTextField();
  // The birthday text last picked (saving reads the field itself).
  const std::optional<std::string>& currentSelectedDate() const { return currentSelectedDate_; }
  // Invisible, over the whole screen while editing: a tap ends editing.
  const std::shared_ptr<kit::Button>& fullScreenButton();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void refreshUserInfoDataWhenLoaded();
  // The first failing rule, shown as a top-bar message when `showTips`.
  bool isValidForSubmitWithTipsShow(bool showTips);
  void rightBarButtonDidTappedAction();
  void genderSelectedButtonTouchUpInsideAction(kit::Button& button);
  void dateTimePickerDidbecomeFirstResponder();
  void fullScreenButtonTouchUpInsideAction();

  // Table.
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  kit::ViewPtr viewForHeaderInSection(kit::TableView& table, long section) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView& table, long section) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;

  // Text fields.
  void textFieldDidBeginEditing(kit::TextField& field) override;

 private:
  kit::TextFieldPtr makeRowTextField();
  kit::ViewPtr rowControl(long row);
  void showFullScreenButtonScrollingTo(double offsetY);

  std::shared_ptr<kit::TableView> mainTableView_;
  kit::ViewPtr sectionHeaderView_;
  std::vector<std::string> cellTipsTextArray_;
  kit::TextFieldPtr nickNameTextField_, emailTextField_, weixinTextField_, identityCardNumberTextField_;
  kit::ViewPtr genderSelectView_;
  std::vector<std::shared_ptr<kit::Button>> genderPickButtonArray_;
  std::shared_ptr<KSDateTimePickTextField> birthdayPickTextField_;
  std::optional<std::string> currentSelectedDate_;
  std::shared_ptr<kit::Button> fullScreenButton_;
};
