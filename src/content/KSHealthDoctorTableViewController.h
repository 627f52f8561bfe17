#pragma once
// The doctors tab: the doctor the member has applied to (the table's
// header, while an application is pending), the personal doctor (the
// section's header) and the organisation's directory ten doctors a page,
// filtered by one specialty picked in the drop-down filter. Pulled down it
// loads everything again; pulled up, the next page. A tap opens a doctor.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KSDoctorFilterViewController.h"
#include "content/KSMedicalDoctorListCell.h"
#include "content/KSMedicalDoctorListModel.h"
#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/label.h"
#include "kit/views/table_view.h"

class KSHealthDoctorTableViewController : public KSEdgePanAbleViewController,
                                          public kit::TableViewDataSource,
                                          public kit::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 70;
  // Makes the class known by name to the tab bar's builder.
  static void registerClass();

  ~KSHealthDoctorTableViewController() override;

  const std::shared_ptr<KSMedicalDoctorListModel>& medicalDoctorListModel();
  KSMedicalDoctorModel::DoctorList dataSource;
  const std::shared_ptr<KSDoctorFilterViewController>& doctorFilterVC();
  const std::shared_ptr<KSPersonalDoctorCell>& applyingPersonalDoctorCell();
  const std::shared_ptr<KSPersonalDoctorCell>& personalDoctorCell();
  const std::shared_ptr<kit::Label>& titleViewLabel();
  const std::shared_ptr<kit::TableView>& tableView();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void loadSepecialtiesForFirstTime();
  void loadPersonalDoctorForFirstTime();
  void loadDoctorListForFirstTime();
  void loadApplyingPersonalDoctorForFirstTime();
  void reloadPageData();
  void showHUDView();
  void changeTableHeaderApplyingPersonalDoctorAs(const std::shared_ptr<KSMedicalDoctorModel>& doctor);
  void refreshDataForSpecialty(const std::optional<std::string>& specialty);
  void loadMoreData();
  void doctorFiterBarButtonAction();
  void addDoctorFilterAsChildViewController();
  void pushToDoctorDetailViewWithModel(const std::shared_ptr<KSMedicalDoctorModel>& doctor);
  void personalDoctorCellTapped();
  // The reason the personal doctor last failed to load, if it did.
  const std::optional<std::string>& personalDoctorFailure() const { return personalDoctorFailure_; }
  void applyingPersonalDoctorCellTapped();

  void reloadDoctorListForUserLogoutNotification();
  void reloadDoctorListForPersonalDoctorSettingNotification();
  void didReceiveNewMessageNotification(const kit::Notification& notification);

  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0.1; }
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  kit::ViewPtr hudHost();
  std::shared_ptr<KSPersonalDoctorCell> makeHeaderCell(const std::string& identifier, bool personal,
                                                       void (KSHealthDoctorTableViewController::*tapped)());

  std::shared_ptr<KSMedicalDoctorListModel> medicalDoctorListModel_;
  std::shared_ptr<KSDoctorFilterViewController> doctorFilterVC_;
  std::shared_ptr<KSPersonalDoctorCell> applyingPersonalDoctorCell_, personalDoctorCell_;
  std::shared_ptr<kit::Label> titleViewLabel_;
  std::shared_ptr<kit::TableView> tableView_;
  bool observesPersonalDoctorSetting_ = false;
  // Why the personal doctor could not be loaded; the section's header says it in the doctor's place.
  std::optional<std::string> personalDoctorFailure_;
};
