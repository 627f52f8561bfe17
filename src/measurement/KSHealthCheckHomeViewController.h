#pragma once
// The first tab's root, "健康服务": three shortcuts (measuring, health
// management, personal doctor), one row per measured item whose bar shows
// the level of the member's latest record of it, and the drawer and shop
// buttons. The rows are refreshed through the latest-data fetcher each time
// the screen comes on screen and when a check screen reports a submission.
#include <memory>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/table_view.h"
#include "measurement/KSHealthCheckHomeTableViewCell.h"
#include "records/KSHealthCheckType.h"
#include "records/KSHealthLastestDataModel.h"

class KSHealthCheckHomeViewController : public KSEdgePanAbleViewController,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate {
 public:
  static constexpr const char* kCellReuseIdentifier = "kHealthCheckCellReuseIdentifierKey";
  static constexpr const char* kShopTitle = "Kestova商城";
  static constexpr const char* kNoPersonalDoctorTips = "您还没有私人医生，请申请";
  // The level of a row whose item has no assessed record.
  static constexpr long kUnassessedLevel = 9;

  KSHealthCheckHomeViewController() = default;
  ~KSHealthCheckHomeViewController() override;

  // --- Made on first use ---
  // The five rows; only their level values change.
  std::vector<KSHealthCheckRow>& tableViewDataSources();
  const std::shared_ptr<kit::TableView>& mainTableView();
  const kit::ViewPtr& headerView();
  const kit::ViewPtr& sectionHeaderView();
  const std::shared_ptr<KSHealthLastestDataModel>& lasetestDataFetcher();
  // The fetcher as it is, without making one.
  const std::shared_ptr<KSHealthLastestDataModel>& existingLasetestDataFetcher() const { return lasetestDataFetcher_; }
  // Dropped at logout; the next use makes a fresh one.
  void setLasetestDataFetcher(std::shared_ptr<KSHealthLastestDataModel> fetcher) {
    lasetestDataFetcher_ = std::move(fetcher);
  }
  bool shouldStartCheckGuide() const { return shouldStartCheckGuide_; }
  // Set while the home is already on screen (start-up sets it after the
  // window shows the home), the guide is offered on the next turn if the home
  // is still there: no appearance would offer it otherwise.
  void setShouldStartCheckGuide(bool should);

  // --- Lifecycle ---
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // --- Levels ---
  void updateLastestHealthCheckDataForAllTypes();
  void updateLastestHealthCheckDataWithTypesArray(const std::vector<KSHealthCheckType>& types);
  bool checkIfAllHealthTypesFetchedSucceed();
  void reloadLastestHealthDataForTheFailedTypes();
  long getIndexOfTableViewDataSourcesForType(KSHealthCheckType type);
  // The bar length of a risk number: 0 → 9, 1 → 15, 2 → 50, 3 → 85, 4 → 100,
  // anything else −1.
  static long targetNumberFromLevelDescription(int64_t riskNumber);
  static bool isTargetTypesArray(const std::vector<KSHealthCheckType>& types, KSHealthCheckType type);
  void didUpdateLasetestHealthCheckDataNotification(const kit::Value& userInfo);

  // --- Actions ---
  void cellDidSelectedAtIndexPath(const kit::IndexPath& indexPath);
  void drawerButtonDidAction();
  void shopCartButtonDidAction();
  void gotoHealthCheck();
  void gotoIntervenePlan();
  void gotoPersonalDoctor();

  // --- Table ---
  long numberOfSectionsInTableView(kit::TableView& table) override;
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView& table, long section) override;
  kit::ViewPtr viewForHeaderInSection(kit::TableView& table, long section) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

  // Lets the application set `shouldStartCheckGuide` and the logout drop the
  // fetcher by name.
  static void registerProperties();

 private:
  // A row's level, from the advice of its item's latest record.
  static long levelOfRecord(const KSHealthDataModel& record);
  // Replaces the row by a copy carrying the level.
  void setLevelOfRow(size_t row, long level);
  // Pushes with the tab bar hidden.
  void pushHidingTabBar(const kit::ViewControllerPtr& screen);
  // Runs `action` once the member is signed in.
  void whenSignedIn(std::function<void(KSHealthCheckHomeViewController&)> action);
  // Resets the rows of a home without a fetcher and offers the guide.
  void startCheckGuide();

  std::vector<KSHealthCheckRow> tableViewDataSources_;
  std::shared_ptr<kit::TableView> mainTableView_;
  kit::ViewPtr headerView_;
  kit::ViewPtr sectionHeaderView_;
  std::shared_ptr<KSHealthLastestDataModel> lasetestDataFetcher_;
  bool shouldStartCheckGuide_ = false;
  bool observing_ = false;
};
