#pragma once
// The member's intervention plans: the list of year plans with their
// weeks (KSInterventionPlanListModel), a year plan (KSInterventionYearPlanModel)
// and a week plan (KSInterventionWeekPlanModel), each keeping the HTML page
// it fetched for as long as the plan screens live. Nothing is stored.
// Every fetch calls its block exactly once: at once for a missing
// identifier, otherwise on the main queue after the reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSInterventionWeekPlanModel;
class KSInterventionYearPlanModel;

class KSInterventionPlanListModel : public kit::Object {
 public:
  using WeekPlans = std::vector<std::shared_ptr<KSInterventionWeekPlanModel>>;
  using YearPlans = std::vector<std::shared_ptr<KSInterventionYearPlanModel>>;
  using ListBlock = std::function<void(const kit::OptError& error, const std::optional<YearPlans>& plans)>;

  std::optional<std::string> yearPlanId;
  // The plan's year as text ("%@年度计划").
  std::optional<std::string> yearPlanName;
  // nil for a year plan without weeks.
  std::optional<WeekPlans> weekPlans;
  // On the fetching object: the year plans of the last successful fetch.
  std::optional<YearPlans> cachedPlanList;

  // API 32; a failure keeps cachedPlanList.
  void fetchInterventionPlanListWithCompletionHandler(ListBlock completion);
};

class KSInterventionYearPlanModel : public KSInterventionPlanListModel {
 public:
  using ErrorBlock = std::function<void(const kit::OptError& error)>;

  // The year page's HTML; empty until fetched.
  std::optional<std::string> yearPlanDetail;

  // One year-plan object: "yearPlanId", "year" and "appWeekPlans".
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // API 33; "YearPlanId不能为空" at once without an identifier.
  void fetchYearPlanDetailWithCompletionHandler(ErrorBlock completion);
};

class KSInterventionWeekPlanModel : public kit::Object {
 public:
  using ErrorBlock = std::function<void(const kit::OptError& error)>;
  // The calendar that splits today into year and week of the year.
  using CalendarMaker = std::function<kit::Calendar()>;

  // The week plan's identifier; for the current week, its number.
  std::optional<std::string> weekId;
  // The week's number as text ("第%@周").
  std::optional<std::string> weekName;
  std::optional<std::string> weekPlanHTMLText;

  // A week page object: its "weekPlan".
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // API 34; "weekId不能为空" at once without an identifier.
  void fetchWeekPlanDetailWithCompletionHandler(ErrorBlock completion);
  // API 35 with this year and this week of the year; a failure keeps the page.
  void fetchCurrentWeekPlanForThisYearWithCompletionHandler(ErrorBlock completion);

  // The device's Gregorian calendar unless set (tests set another; empty: the default).
  static void setCalendarMaker(CalendarMaker maker);
};

using KSInterventionPlanListModelPtr = std::shared_ptr<KSInterventionPlanListModel>;
using KSInterventionYearPlanModelPtr = std::shared_ptr<KSInterventionYearPlanModel>;
using KSInterventionWeekPlanModelPtr = std::shared_ptr<KSInterventionWeekPlanModel>;
