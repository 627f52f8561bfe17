/*
 * Shows a calendar above a table of the methods for one chosen day, and carries a tap on a row
 * through to the screen it opens. Loading runs as a chain: reminders are fetched, then the days,
 * then the chosen date is looked up again so its rows can be filled. The calendar callbacks write
 * userSeletectDate_ and modelSelectedInCalendar_, and the table callbacks read the latter through
 * groupAt. Views and the model are built on first use by their getters. Replies hold the
 * controller weakly, so one that arrives after it is gone does nothing to it.
 */
#include "management/KSInterventionMethodViewController.h"

#include <cmath>

#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSNetController.h"
#include "core/KSSynchronRemindModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "management/KSInterventionMethodTableViewCell.h"
#include "management/KSManagementScreens.h"
#include "ui/KSMainScreen.h"
#include "ui/color/UIColor+Addition.h"

namespace {

constexpr const char* kFirstDay = "2010-12-30";
constexpr const char* kLastDay = "2054-12-30";
constexpr double kSwitchTurnDuration = 0.25;

// One maker serves all controllers. The function-local static is built on the first call, so
// setting it doesn't depend on the order in which globals are constructed.
KSInterventionMethodViewController::RemindDisplayMaker& remindDisplayMaker() {
  static KSInterventionMethodViewController::RemindDisplayMaker maker;
  return maker;
}

// The measurement screen of each record code, in the order they are tried.
struct RecordScreen {
  const char* code;
  const char* screen;
};
// Codes are compared whole and without regard to case, so "XT" finds the xt entry while "xtx"
// finds none. The search stops at the first match, so a new entry needs a code of its own.
constexpr RecordScreen kRecordScreens[] = {
    {"xy", "KSBloodPressureCheckViewController"}, {"xt", "KSBloodGlucoseCheckViewController"},
    {"tcf", "KSWeightCheckViewController"},       {"tw", "KSTemperatureCheckViewController"},
    {"xo", "KSBloodOxygenCheckViewController"},   {"xd", "KSECGCheckViewController"},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and a plain char can be negative for non-ASCII bytes.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// An empty maker brings back the default display, since didSelectAtMethodModelInTableView tests it
// before calling.
void KSInterventionMethodViewController::setRemindDisplayMaker(RemindDisplayMaker maker) {
  remindDisplayMaker() = std::move(maker);
}

KSInterventionMethodViewController::KSInterventionMethodViewController() = default;

// ---- lazy parts ----

kit::Date KSInterventionMethodViewController::userSeletectDate() {
  // The first call fixes the present moment as the chosen date. Later calls return that same value
  // until a day is picked in the calendar.
  if (!userSeletectDate_) userSeletectDate_ = kit::Date::now();
  return *userSeletectDate_;
}

const std::shared_ptr<kit::View>& KSInterventionMethodViewController::calendarModeSwitchView() {
  if (!calendarModeSwitchView_) {
    isCalendarSwitcherAnimating_ = false;
    calendarModeSwitchView_ = std::make_shared<kit::View>(kit::Rect{0, 0, kSwitchSide, kSwitchSide});
    calendarModeSwitchView_->setBackgroundColor(kit::Color::rgba(132 / 255.0, 154 / 255.0, 178 / 255.0));
    auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
    button->setFrame({0, 0, kSwitchSide, kSwitchSide});
    button->setBackgroundColor(kit::Color::clearColor());
    auto arrow = kit::Image::imageNamed("top_scroll_menu_indicator");
    button->setImage(arrow, kit::ControlStateNormal);
    button->setImage(arrow, kit::ControlStateSelected);
    // The arrow starts half a turn round because the calendar starts in month mode.
    // changeCalendarModeAction turns it to identity for week mode, so with any other start the
    // first tap would not give a half turn.
    button->setTransform(kit::AffineTransform::makeRotation(M_PI));
    button->addTarget(sharedAs<KSInterventionMethodViewController>(),
                      &KSInterventionMethodViewController::changeCalendarModeAction, kit::ControlEventTouchUpInside);
    calendarModeSwitchView_->addSubview(button);
  }
  return calendarModeSwitchView_;
}

// Builds the view once but writes its title on each call, so the table refreshes the title just by
// asking for the header. No field keeps the label; its tag finds it.
const std::shared_ptr<kit::View>& KSInterventionMethodViewController::sectionHeaderView() {
  if (!sectionHeaderView_) {
    const double width = KSMainScreen::width();
    sectionHeaderView_ = std::make_shared<kit::View>(kit::Rect{0, 0, width, kHeaderHeight});
    sectionHeaderView_->setBackgroundColor(kit::Color::whiteColor());
    auto label = std::make_shared<kit::Label>(kit::Rect{15, 0, width - 30, kHeaderHeight});
    label->setTag(kHeaderLabelTag);
    label->setTextColor(UIColorAddition::lighterColor(kit::Color::redColor()).value_or(kit::Color::redColor()));
    label->setText("今日目标");
    sectionHeaderView_->addSubview(label);
    auto line = std::make_shared<kit::View>(kit::Rect{0, kHeaderHeight - 1, width, 1});
    line->setBackgroundColor(kit::Color::redColor());
    sectionHeaderView_->addSubview(line);
  }
  if (auto label = std::dynamic_pointer_cast<kit::Label>(sectionHeaderView_->viewWithTag(kHeaderLabelTag))) {
    const kit::Calendar calendar;
    // Reads the field, not the getter, so asking for the header doesn't create a calendar. Until
    // there is one, today is used.
    const kit::Date shown = calendarView_ ? calendarView_->date() : kit::Date::now();
    const auto day = calendar.components(shown);
    const auto today = calendar.components(kit::Date::now());
    if (day.year == today.year && day.month == today.month && day.day == today.day) {
      label->setText("今日目标");
    } else {
      char text[64];
      // %2d pads a single digit with a space, so 5 March gives " 3月 5日目标". Even two ints of 11
      // characters fit: with 12 bytes of UTF-8 text and the final zero that makes 35 of the 64
      // bytes.
      std::snprintf(text, sizeof text, "%2d月%2d日目标", day.month.value_or(0), day.day.value_or(0));
      label->setText(text);
    }
  }
  return sectionHeaderView_;
}

const KSInterventionMethodModelPtr& KSInterventionMethodViewController::methodModel() {
  if (!methodModel_) methodModel_ = std::make_shared<KSInterventionMethodModel>();
  return methodModel_;
}

const std::shared_ptr<kit::TableView>& KSInterventionMethodViewController::mainTableView() {
  if (!mainTableView_) {
    mainTableView_ = std::make_shared<kit::TableView>(kit::Rect{}, kit::TableViewStyle::Plain);
    auto self = sharedAs<KSInterventionMethodViewController>();
    mainTableView_->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    mainTableView_->setRowHeight(kRowHeight);
    mainTableView_->registerCellMaker(kInterventionMethodDetailCellKey, [](const std::string&) {
      return std::static_pointer_cast<kit::TableViewCell>(KSInterventionMethodTableViewCell::loadFromNib());
    });
    mainTableView_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
  }
  return mainTableView_;
}

const std::shared_ptr<KSCalendarView>& KSInterventionMethodViewController::calendarView() {
  if (!calendarView_) {
    calendarView_ = std::make_shared<KSCalendarView>(KSCalendarViewModeMonth, 45);
    calendarView_->setDelegate(
        std::static_pointer_cast<KSCalendarViewDelegate>(sharedAs<KSInterventionMethodViewController>()));
    calendarView_->setCellSize({320.0 / 7, 40});
  }
  return calendarView_;
}

// ---- lifecycle ----

void KSInterventionMethodViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  isProtected_ = false;
  view()->addSubview(calendarView());
  calendarView()->setDate(userSeletectDate());
  view()->addSubview(mainTableView());
  view()->addSubview(calendarModeSwitchView());
  const double switchWidth = calendarModeSwitchView()->frame().width();
  // Puts the switch in the calendar's top right corner: with a calendar 320 wide and a switch 40
  // wide, x is 280. The calendar needs its width by now.
  calendarModeSwitchView()->setFrame({calendarView()->frame().width() - switchWidth, 0, switchWidth, kSwitchSide});
  mainTableView()->setSeparatorInset({});
}

void KSInterventionMethodViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}

void KSInterventionMethodViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  // The chosen day keeps its rows until a reload has replaced the days: a
  // failed reload must not leave the member an empty list.
  if (methodModel()->allMethodModels && !methodModel()->allMethodModels->empty()) {
    // Draws the rows already held, then fetches anew. With no days held this branch is skipped,
    // and the first fetch comes from didMoveToParentViewController.
    mainTableView()->reloadData();
    refreshCalendarViewDataFromNet();
  }
  // The flag is set when a row leads to another screen and cleared only in loadView, so coming
  // back redraws the rows even if no days are held.
  if (isProtected_) mainTableView()->reloadData();
}

void KSInterventionMethodViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  // The date is used up here, so later appearances don't move the calendar to it again.
  if (apnsDate_) {
    calendarView()->setDate(*apnsDate_, true);
    apnsDate_.reset();
  }
}

void KSInterventionMethodViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  if (!parent) return;
  if (!methodModel()->allMethodModels || methodModel()->allMethodModels->empty()) refreshCalendarViewDataFromNet();
  updateTableViewFrameWithCalendarView(*calendarView(), false);
}

// ---- actions ----

void KSInterventionMethodViewController::changeCalendarModeAction(kit::Control& sender) {
  if (isCalendarSwitcherAnimating_) return;
  isCalendarSwitcherAnimating_ = true;
  auto weakSelf = weakAs<KSInterventionMethodViewController>();
  auto* button = &sender;
  // Must be read before setDisplayMode changes it, as both the arrow and the calendar follow this
  // one value.
  const bool toWeek = calendarView()->displayMode() == KSCalendarViewModeMonth;
  kit::View::animateWithDuration(
      kSwitchTurnDuration,
      [button, toWeek] {
        button->setTransform(toWeek ? kit::AffineTransform::identity() : kit::AffineTransform::makeRotation(M_PI));
      },
      [weakSelf](bool) {
        if (auto self = weakSelf.lock()) self->isCalendarSwitcherAnimating_ = false;
      });
  calendarView()->setDisplayMode(toWeek ? KSCalendarViewModeWeek : KSCalendarViewModeMonth, true);
  // Comes after the mode change because the table's position and height are worked out from the
  // calendar's frame.
  updateTableViewFrameWithCalendarView(*calendarView(), true);
}

void KSInterventionMethodViewController::apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date,
                                                                       const std::optional<std::string>& processId) {
  // Only stores the values, so it can be called before the view exists. Passing no date drops an
  // earlier one that viewDidAppear has not used yet.
  apnsDate_ = date;
  apnsProcessId_ = processId;
}

void KSInterventionMethodViewController::showMessage(const std::string& text) {
  if (isViewLoaded()) kit::TopBarMessage::showInView(view(), 0, text);
}

// Second step of the chain begun by refreshCalendarViewDataFromNet, whose progress display it
// takes down. A stale reply shows no message and reloads nothing, yet still ends the wait.
void KSInterventionMethodViewController::loadAndReloadData() {
  auto weakSelf = weakAs<KSInterventionMethodViewController>();
  methodModel()->fetchAllMethodsFromTime(kFirstDay, kLastDay, [weakSelf](const kit::OptError& error, const auto&) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (error) {
      if (!kit::isStaleReply(error)) self->showMessage(error->localizedDescription);
    } else {
      kit::dispatchMain([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->calendarView()->reloadAnimated(true);
        self->mainTableView()->reloadData();
        // Acts as if the user had tapped the chosen date again, so the day is looked up anew.
        // Without this, modelSelectedInCalendar_ would stay as it was before the fetch. The last
        // argument must be true, as the callback returns at once otherwise.
        self->calendarView(*self->calendarView(), self->userSeletectDate(), true);
      });
    }
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

// One progress display covers two requests. When the first succeeds it is left up for
// loadAndReloadData to remove, so the error path here has to remove it itself.
void KSInterventionMethodViewController::refreshCalendarViewDataFromNet() {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weakSelf = weakAs<KSInterventionMethodViewController>();
  KSSynchronRemindModel::sharedInstance()->fetchAllRemindsFromNetWithCompletionHandler(
      [weakSelf](const kit::OptError& error, const auto&) {
        auto self = weakSelf.lock();
        if (!self) return;
        // No reminders at all is no failure here.
        if (error && error->failureReason != "noRecord") {
          if (!kit::isStaleReply(error)) self->showMessage(error->localizedDescription);
          kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
          return;
        }
        // Reached without an error or with the reason "noRecord", so a member who has no reminders
        // still gets the days.
        self->loadAndReloadData();
      });
}

bool KSInterventionMethodViewController::markDatesOnCalendarViewForDate(kit::Date date,
                                                                        std::optional<kit::Color>& color) {
  auto day = methodModel()->dayOnDate(date);
  if (!day) return false;
  // Written only when the date has a day; otherwise the caller's colour is left as it was and the
  // result is false.
  color = day->isDone ? kit::Color::greenColor() : kit::Color::redColor();
  return true;
}

void KSInterventionMethodViewController::didSelectAtMethodModelInCalendar(const KSInterventionMethodModelPtr& day) {
  if (!day) return;
  // Such a day is drawn from what it already holds, with no request. Any other day fetches its
  // details first and is drawn when they arrive.
  if (day->isLocalRemind) {
    mainTableView()->reloadData();
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weakSelf = weakAs<KSInterventionMethodViewController>();
  day->fetchMethodDetailWithFinishedBlock([weakSelf](const kit::OptError& error, const auto&) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (error && !kit::isStaleReply(error)) self->showMessage(error->localizedDescription);
    else if (!error) self->mainTableView()->reloadData();
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

// Fills the view below the calendar. In a view 568 high with a calendar 300 high at the top, the
// table starts at 300 and is 268 high. The sum relies on the calendar sitting at y 0, since the
// height ignores any offset above it.
void KSInterventionMethodViewController::updateTableViewFrameWithCalendarView(KSCalendarView& calendar,
                                                                              bool shouldAnimated) {
  const double h = view()->bounds().height() - calendar.frame().height();
  const kit::Rect frame{0, calendar.frame().maxY(), view()->bounds().width(), h};
  auto table = mainTableView();
  if (shouldAnimated) kit::View::animateWithDuration(0.3, [table, frame] { table->setFrame(frame); });
  else table->setFrame(frame);
}

// ---- calendar ----

bool KSInterventionMethodViewController::calendarView(KSCalendarView&, kit::Date shouldShowDotForDate,
                                                      std::optional<kit::Color>& withColor) {
  return markDatesOnCalendarViewForDate(shouldShowDotForDate, withColor);
}

void KSInterventionMethodViewController::calendarView(KSCalendarView& calendar, kit::Date didSelectDate,
                                                      bool isUserTrigger) {
  // Paging with the header's arrows keeps the list on the chosen date.
  if (!isUserTrigger) return;
  userSeletectDate_ = didSelectDate;
  updateTableViewFrameWithCalendarView(calendar, true);
  // Cleared before the lookup, so a date without a day leaves no groups behind and the reload
  // empties the list down to its header.
  modelSelectedInCalendar_.reset();
  auto day = methodModel()->dayOnDate(didSelectDate);
  if (!day) {
    mainTableView()->reloadData();
    return;
  }
  modelSelectedInCalendar_ = day;
  didSelectAtMethodModelInCalendar(day);
}

// ---- table ----

const KSInterventionMethodListModelPtr* KSInterventionMethodViewController::groupAt(long section) const {
  // Section 0 carries only the date header, so section n shows group n - 1. With three groups,
  // section 3 gives index 2, while section 4 gives index 3, which is out of range and yields null.
  // The result points into methodDetailModels, so don't keep it once those are replaced.
  if (!modelSelectedInCalendar_ || !modelSelectedInCalendar_->methodDetailModels || section < 1) return nullptr;
  const auto& groups = *modelSelectedInCalendar_->methodDetailModels;
  const auto index = static_cast<size_t>(section - 1);
  return index < groups.size() ? &groups[index] : nullptr;
}

long KSInterventionMethodViewController::numberOfSectionsInTableView(kit::TableView&) {
  const bool hasGroups = modelSelectedInCalendar_ && modelSelectedInCalendar_->methodDetailModels;
  // Section 0 counts even with no day chosen, which keeps the header visible. Three groups make
  // four sections.
  return 1 + (hasGroups ? static_cast<long>(modelSelectedInCalendar_->methodDetailModels->size()) : 0);
}

long KSInterventionMethodViewController::numberOfRowsInSection(kit::TableView&, long section) {
  const auto* group = groupAt(section);
  if (!group || !*group || !(*group)->allDetailMethods) return 0;
  return static_cast<long>((*group)->allDetailMethods->size());
}

double KSInterventionMethodViewController::heightForHeaderInSection(kit::TableView&, long section) {
  return section == 0 ? sectionHeaderView()->frame().height() : 0;
}

std::shared_ptr<kit::View> KSInterventionMethodViewController::viewForHeaderInSection(kit::TableView&, long section) {
  return section == 0 ? sectionHeaderView() : nullptr;
}

std::shared_ptr<kit::TableViewCell> KSInterventionMethodViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSInterventionMethodTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kInterventionMethodDetailCellKey, indexPath));
  // If no cell of the expected class comes back, the table still gets a plain one to show.
  if (!cell)
    return std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, kInterventionMethodDetailCellKey);
  const auto* group = groupAt(indexPath.section);
  if (group && *group && (*group)->allDetailMethods &&
      indexPath.row < static_cast<long>((*group)->allDetailMethods->size())) {
    cell->setDetailModel((*(*group)->allDetailMethods)[static_cast<size_t>(indexPath.row)]);
    if (auto label = cell->typeLabel()) label->setText((*group)->titleName.value_or(""));
  }
  return cell;
}

void KSInterventionMethodViewController::didSelectRowAtIndexPath(kit::TableView& table,
                                                                 const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto* group = groupAt(indexPath.section);
  if (!group || !*group || !(*group)->allDetailMethods) return;
  const auto& methods = *(*group)->allDetailMethods;
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(methods.size())) return;
  didSelectAtMethodModelInTableView(methods[static_cast<size_t>(indexPath.row)]);
}

void KSInterventionMethodViewController::pushScreen(const kit::ViewControllerPtr& screen) {
  // Pushed on the home's navigation controller.
  auto parent = parentViewController();
  auto nav = parent ? parent->navigationController() : navigationController();
  // A null screen is ignored, so callers may pass on the result of a lookup by name unchecked.
  if (nav && screen) nav->pushViewController(screen, true);
}

void KSInterventionMethodViewController::didSelectAtMethodModelInTableView(
    const KSInterventionMethodDetailModelPtr& method) {
  if (!method) return;
  // Reminders are only displayed: they leave here before the request that marks a method done.
  if (method->type == kLocalRemindMethodType) {
    kit::ViewControllerPtr display;
    if (remindDisplayMaker()) display = remindDisplayMaker()(method);
    else display = KSManagementScreenNamed("KSLocalRemindDisplayViewController");
    pushScreen(display);
    isProtected_ = true;
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weakSelf = weakAs<KSInterventionMethodViewController>();
  // The next screen opens only once this succeeds; on an error isDone stays unchanged. The closure
  // holds the method itself, so it lives until the reply even if the list is replaced meanwhile.
  method->setCompletedWithFinishedBlock([weakSelf, method](const kit::OptError& error) {
    auto self = weakSelf.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (error) {
      self->showMessage(error->localizedDescription);
      return;
    }
    method->isDone = true;
    self->handleCompletedWithModel(method);
  });
}

void KSInterventionMethodViewController::handleCompletedWithModel(const KSInterventionMethodDetailModelPtr& method) {
  // By now the method is marked done. One without a type or text just opens nothing, as does a
  // type other than the two below.
  if (!method || !method->type || !method->contentUrlText) return;
  if (*method->type == "view") {
    auto browser = KSInnerWebViewBrowserVC::initWithURL(kit::URL::withString(*method->contentUrlText));
    if (!browser) return;
    browser->setShouldShowNavActionButton(false);
    pushScreen(browser);
    isProtected_ = true;
  } else if (*method->type == "data") {
    std::string code = *method->contentUrlText;
    const std::string host = KSNetController::sharedInstance()->host();
    // Strips the host when the text starts with it, leaving the bare code: the host followed by xy
    // becomes xy. A text shorter than the host can't match and stays whole.
    if (code.compare(0, host.size(), host) == 0) code.erase(0, host.size());
    for (const auto& entry : kRecordScreens) {
      if (!equalsIgnoringCase(code, entry.code)) continue;
      pushScreen(KSManagementScreenNamed(entry.screen));
      isProtected_ = true;
      return;
    }
  }
}
