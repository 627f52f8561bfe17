/*
 * Asks the service for the year plan list and for single plan pages, and copies the JSON replies
 * into model objects. The list fetch fills each week with an identifier and a name only; the HTML
 * arrives later, through a fetch on the year or week object itself. Reply handlers hold their
 * model weakly, so a model that is gone is skipped while the caller's block still runs. The two
 * requests that send the account id also capture the session and test it when the reply arrives.
 */
#include "management/KSInterventionPlanModels.h"

#include <mutex>

#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/date.h"
#include "kit/runtime/thread_check.h"
#include "management/KSInterventionMethodModel.h"

namespace {

std::string signedInAccountId() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }

// One maker is shared by all week plans. It is returned by reference so that setCalendarMaker can
// assign through it, and it starts empty, which makes the current-week fetch use a default
// kit::Calendar.
KSInterventionWeekPlanModel::CalendarMaker& calendarMaker() {
  static KSInterventionWeekPlanModel::CalendarMaker maker;
  return maker;
}

}  // namespace

void KSInterventionPlanListModel::fetchInterventionPlanListWithCompletionHandler(ListBlock completion) {
  std::weak_ptr<KSInterventionPlanListModel> weakSelf = sharedAs<KSInterventionPlanListModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::PlanList, kit::Value{{"accountId", signedInAccountId()}},
      [weakSelf, session = KSUserModel::currentSession(), completion = std::move(completion)](
          const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (error || !session) {
          // A request error is passed on as it is; a missing session without an error becomes the
          // stale-reply error. Both leave cachedPlanList alone and give the block nullopt, which a
          // caller can tell from an empty list.
          if (completion) completion(error ? error : kit::staleReplyError(), std::nullopt);
          return;
        }
        YearPlans plans;
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        // A successful reply whose "dataJson" is no array still counts as a success: the block
        // gets an empty list, and that empty list replaces the cached one.
        if (data.is_array()) {
          for (const kit::Value& record : data) {
            auto plan = std::make_shared<KSInterventionYearPlanModel>();
            // A record that is not an object returns early in here, yet its plan is still added
            // with its fields unset. Three records therefore give three plans, whatever they
            // contain.
            plan->setValuesForKeysWithDictionary(record);
            plans.push_back(std::move(plan));
          }
        }
        // The cache is written before the block runs, so a block that reads cachedPlanList finds
        // the new list. Both vectors point to the same plan objects, so a page fetched through one
        // is seen through the other.
        if (auto self = weakSelf.lock()) self->cachedPlanList = plans;
        if (completion) completion(std::nullopt, plans);
      });
}

void KSInterventionYearPlanModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  if (!dictionary.is_object()) return;
  yearPlanId = KSManagementText(dictionary, "yearPlanId");
  yearPlanName = KSManagementText(dictionary, "year");
  const kit::Value* weeks = kit::find(dictionary, "appWeekPlans");
  // Without weeks the method stops before touching weekPlans: a new plan keeps nullopt, and a plan
  // filled earlier keeps its old weeks.
  if (!weeks || !weeks->is_array() || weeks->empty()) return;
  WeekPlans list;
  for (const kit::Value& w : *weeks) {
    // The week's fields are set directly because its own setValuesForKeysWithDictionary reads a
    // page reply ("weekPlan"), not a list record.
    auto week = std::make_shared<KSInterventionWeekPlanModel>();
    week->weekId = KSManagementText(w, "weekPlanId");
    week->weekName = KSManagementText(w, "week");
    list.push_back(std::move(week));
  }
  weekPlans = std::move(list);
}

void KSInterventionYearPlanModel::fetchYearPlanDetailWithCompletionHandler(ErrorBlock completion) {
  if (!yearPlanId || yearPlanId->empty()) {
    if (completion) completion(KSManagementNoDataError("YearPlanId不能为空"));
    return;
  }
  std::weak_ptr<KSInterventionYearPlanModel> weakSelf = sharedAs<KSInterventionYearPlanModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::YearPlan, kit::Value{{"yearPlanId", *yearPlanId}},
      [weakSelf, completion = std::move(completion)](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (!error)
          if (auto self = weakSelf.lock())
            self->yearPlanDetail = KSManagementText(kit::objectForKey(reply, "dataJson"), "content");
        // Runs after the page is stored, since the review screen's block reads yearPlanDetail
        // straight away.
        if (completion) completion(error);
      });
}

void KSInterventionWeekPlanModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  const kit::Value* page = kit::find(dictionary, "weekPlan");
  // A reply without "weekPlan" clears the held page, so a successful fetch can still leave the
  // model with nothing to show.
  if (!page) {
    weekPlanHTMLText.reset();
    return;
  }
  weekPlanHTMLText = kit::stringValue(*page);
}

void KSInterventionWeekPlanModel::fetchWeekPlanDetailWithCompletionHandler(ErrorBlock completion) {
  if (!weekId || weekId->empty()) {
    if (completion) completion(KSManagementNoDataError("weekId不能为空"));
    return;
  }
  std::weak_ptr<KSInterventionWeekPlanModel> weakSelf = sharedAs<KSInterventionWeekPlanModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::WeekPlan, kit::Value{{"weekPlanId", *weekId}},
      [weakSelf, completion = std::move(completion)](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (!error)
          if (auto self = weakSelf.lock()) self->setValuesForKeysWithDictionary(kit::objectForKey(reply, "dataJson"));
        if (completion) completion(error);
      });
}

void KSInterventionWeekPlanModel::setCalendarMaker(CalendarMaker maker) { calendarMaker() = std::move(maker); }

void KSInterventionWeekPlanModel::fetchCurrentWeekPlanForThisYearWithCompletionHandler(ErrorBlock completion) {
  const kit::Calendar calendar = calendarMaker() ? calendarMaker()() : kit::Calendar();
  const kit::Date now = kit::Date::now();
  const int year = calendar.component(kit::CalendarUnit::Year, now);
  const int week = calendar.component(kit::CalendarUnit::WeekOfYear, now);
  // Name and identifier are set before the request and stay after a failure. In week 23 both are
  // "23": this weekId is a week number, not an identifier from the plan list.
  weekName = std::to_string(week);
  weekId = weekName;
  std::weak_ptr<KSInterventionWeekPlanModel> weakSelf = sharedAs<KSInterventionWeekPlanModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::CurrentWeekPlan, kit::Value{{"accountId", signedInAccountId()}, {"year", year}, {"weekCount", week}},
      [weakSelf, session = KSUserModel::currentSession(), completion = std::move(completion)](
          const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        // The session is tested before the error here, so a lost session is reported as stale even
        // when the request failed too. The list fetch does the reverse and lets the request's
        // error win.
        if (!session) {
          if (completion) completion(kit::staleReplyError());
          return;
        }
        if (!error)
          if (auto self = weakSelf.lock()) self->setValuesForKeysWithDictionary(kit::objectForKey(reply, "dataJson"));
        if (completion) completion(error);
      });
}
