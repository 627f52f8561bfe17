#pragma once
// "干预过程": a month calendar (switchable to one week) that marks each day
// of intervention methods green when done and red when not, over the list
// of the chosen day's method groups with the member's own reminders first.
// A tap on a server method marks it done and opens its article or its
// measurement screen; a tap on a reminder opens the reminder display.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/table_view.h"
#include "management/KSInterventionMethodModel.h"
#include "ui/KSCalendarView.h"

inline constexpr const char* kInterventionMethodDetailCellKey = "kInterventionMethodDetailCellKey";

class KSInterventionMethodViewController : public KSEdgePanAbleViewController,
                                           public KSCalendarViewDelegate,
                                           public kit::TableViewDataSource,
                                           public kit::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 85;
  static constexpr double kHeaderHeight = 35;
  static constexpr double kSwitchSide = 40;
  static constexpr int kHeaderLabelTag = 789;

  // The screen that shows a reminder item read-only (the reminder display
  // by its class name unless set; tests and the program may set another).
  using RemindDisplayMaker = std::function<kit::ViewControllerPtr(const KSInterventionMethodDetailModelPtr&)>;
  static void setRemindDisplayMaker(RemindDisplayMaker maker);

  KSInterventionMethodViewController();

  kit::Date userSeletectDate();
  const std::shared_ptr<kit::View>& calendarModeSwitchView();
  const std::shared_ptr<kit::View>& sectionHeaderView();
  const KSInterventionMethodModelPtr& methodModel();
  const std::shared_ptr<kit::TableView>& mainTableView();
  const std::shared_ptr<KSCalendarView>& calendarView();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didMoveToParentViewController(kit::ViewController* parent) override;

  void changeCalendarModeAction(kit::Control& sender);
  // A date handed in by a notification: the calendar moves there on the next appearance.
  void apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date, const std::optional<std::string>& processId);
  void loadAndReloadData();
  void refreshCalendarViewDataFromNet();
  bool markDatesOnCalendarViewForDate(kit::Date date, std::optional<kit::Color>& color);
  void didSelectAtMethodModelInCalendar(const KSInterventionMethodModelPtr& day);
  void updateTableViewFrameWithCalendarView(KSCalendarView& calendar, bool shouldAnimated);

  // Calendar delegate.
  bool calendarView(KSCalendarView& calendarView, kit::Date shouldShowDotForDate,
                    std::optional<kit::Color>& withColor) override;
  void calendarView(KSCalendarView& calendarView, kit::Date didSelectDate, bool isUserTrigger) override;

  // Table.
  long numberOfSectionsInTableView(kit::TableView& table) override;
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  double heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0.1; }
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

  void didSelectAtMethodModelInTableView(const KSInterventionMethodDetailModelPtr& method);
  void handleCompletedWithModel(const KSInterventionMethodDetailModelPtr& method);

  const KSInterventionMethodModelPtr& modelSelectedInCalendar() const { return modelSelectedInCalendar_; }
  bool isCalendarSwitcherAnimating() const { return isCalendarSwitcherAnimating_; }
  bool isProtected() const { return isProtected_; }
  const std::optional<kit::Date>& apnsDate() const { return apnsDate_; }
  const std::optional<std::string>& apnsProcessId() const { return apnsProcessId_; }

 private:
  const KSInterventionMethodListModelPtr* groupAt(long section) const;
  void pushScreen(const kit::ViewControllerPtr& screen);
  void showMessage(const std::string& text);

  std::shared_ptr<KSCalendarView> calendarView_;
  std::shared_ptr<kit::TableView> mainTableView_;
  KSInterventionMethodModelPtr methodModel_;
  KSInterventionMethodModelPtr modelSelectedInCalendar_;
  bool isCalendarSwitcherAnimating_ = false;
  std::shared_ptr<kit::View> sectionHeaderView_;
  std::optional<kit::Date> apnsDate_;
  std::optional<std::string> apnsProcessId_;
  std::shared_ptr<kit::View> calendarModeSwitchView_;
  bool isProtected_ = false;
  std::optional<kit::Date> userSeletectDate_;
};
