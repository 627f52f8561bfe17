#pragma once
// The personal centre, the left side of the drawer: the member's picture,
// name and basic facts, and one panel of saved questionnaire answers out of
// three (personal history, family history, living habits) chosen with three
// segment buttons. A panel's answers are fetched when it is bound while
// they are missing or flagged by a questionnaire submit or a logout. With
// nobody signed in the menu shows nothing of a member.
#include <memory>
#include <string>
#include <vector>

#include "kit/components/image_picker.h"
#include "kit/components/rich_text_label.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view.h"
#include "profile/KSCompleteProfileModel.h"
#include "shell/KSLeftUserInfoCells.h"

class KSLeftSideViewController : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate,
                                 public kit::ImagePickerControllerDelegate {
 public:
  static constexpr double kMenuWidth = 250;
  static constexpr double kSectionHeaderHeight = 35;
  static constexpr int kSegmentTagBase = 100;

  ~KSLeftSideViewController() override;

  // --- Views, built on first use and kept ---
  const std::shared_ptr<kit::View>& headerProfileView();
  const std::shared_ptr<kit::ImageView>& avatarImageView();
  const std::shared_ptr<kit::Label>& userNameLabel();
  // Nothing in a store build.
  const std::shared_ptr<kit::ImageView>& userLevelImageView();
  const std::shared_ptr<kit::RichTextLabel>& briefProfileText();
  const std::shared_ptr<kit::TableView>& mainTableView();
  const std::shared_ptr<kit::View>& sectionOneHeaderView();
  const std::shared_ptr<kit::View>& sectionTwoHeaderView();
  const std::vector<std::shared_ptr<kit::Button>>& sectionTwoButtons();

  // --- State ---
  long currentSelectedIndex = 0;
  const std::shared_ptr<KSCompleteProfileModel>& answerFetcherModel();
  kit::Value personalAnswerArray = kit::Value::array();
  kit::Value familyAnswerArray = kit::Value::array();
  kit::Value habitAnswerArray = kit::Value::array();
  kit::Value basicInfoAnswers = kit::Value::array();
  bool shouldForceUpdatePersonalAnswer = false;
  bool shouldForceUpdateFamilyAnswer = false;
  bool shouldForceUpdateHabitAnswer = false;
  std::shared_ptr<KSLeftUserPersonalInfoCell> personalCell;
  std::shared_ptr<KSLeftUserFamilyInfoCell> familyCell;
  std::shared_ptr<KSLeftUserLivingHabitCell> habitCell;
  bool isAppstoreVersion() const { return isAppstoreVersion_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void didReceiveUpdateAnswerNotification(const kit::Notification& notification);
  void segmentedButtonTouchUpInsideAction(kit::Button& sender);
  void bindSectionTwoCellWithCurrentSelectedIndex(long index);
  void pasteUserPersonalInfoOntoViewWithAnswer(const kit::Value& answers);
  void pasteUserFamilyInfoOntoViewWithAnswer(const kit::Value& answers);
  void pasteUserHabitInfoOntoViewWithAnswer(const kit::Value& answers);
  void bindBasicInfoOntoCell(KSLeftUserBaseInfoCell& cell);
  void setUserName(const std::string& name, const std::string& briefProfileString);

  // Picture replacement and the questionnaires, both behind the login gate.
  void userAvatarTapAction();
  void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                          const kit::ImagePickerInfo& info) override;
  void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override;
  void completeProfileButtonTouchUpInsideAction();

  // --- Table ---
  long numberOfSectionsInTableView(kit::TableView&) override { return 2; }
  long numberOfRowsInSection(kit::TableView&, long) override { return 1; }
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0.1; }
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;

 private:
  kit::Value& answerArray(long index);
  bool& forceUpdateFlag(long index);
  void showMemberOnHeader();
  // Runs `next` once the login gate reports a signed-in member.
  void afterLoginGate(std::function<void(KSLeftSideViewController&)> next);
  void presentImagePickerWithSourceType(kit::ImagePickerSourceType type);

  std::shared_ptr<kit::View> headerProfileView_;
  std::shared_ptr<kit::ImageView> avatarImageView_;
  std::shared_ptr<kit::Label> userNameLabel_;
  std::shared_ptr<kit::ImageView> userLevelImageView_;
  std::shared_ptr<kit::RichTextLabel> briefProfileText_;
  std::shared_ptr<kit::TableView> mainTableView_;
  std::shared_ptr<kit::View> sectionOneHeaderView_, sectionTwoHeaderView_;
  std::vector<std::shared_ptr<kit::Button>> sectionTwoButtons_;
  std::shared_ptr<KSCompleteProfileModel> answerFetcherModel_;
  bool isAppstoreVersion_ = false;
};
