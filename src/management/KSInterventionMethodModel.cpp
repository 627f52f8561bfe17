/*
 * Turns server replies and the member's reminders into one list of days holding groups of methods,
 * and finds a day by date. The day-list fetch builds days from the reply, merges in the reminders
 * whose day text matches, and stores the result in allMethodModels, which dayOnDate then searches
 * through an index. The detail fetch runs on a single day and puts its server groups behind
 * whatever groups that day already has. Reminders are read from the shared reminder model when the
 * reply arrives, not when the request is sent.
 */
#include "management/KSInterventionMethodModel.h"

#include <unordered_map>

#include "core/KSNetController.h"
#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/date_formatter.h"
#include "kit/runtime/thread_check.h"

namespace {

std::string currentAccountId() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }

// One formatter per thread: it is built on the first use and kept, so parsing a list of days does
// not make a new one for each day.
const kit::DateFormatter& dayFormatter() {
  static thread_local kit::DateFormatter formatter("yyyy-MM-dd");
  return formatter;
}

// Year, month and day of a date in the local calendar as one number.
long localDayNumber(kit::Date date) {
  // Two digits each for month and day keep the numbers unique and in date order: 15 March 2024
  // gives (2024 * 100 + 3) * 100 + 15 = 20240315.
  static thread_local kit::Calendar calendar;
  const kit::DateComponents c = calendar.components(date);
  return (c.year.value_or(0) * 100L + c.month.value_or(0)) * 100L + c.day.value_or(0);
}

// The same number read straight from a "yyyy-MM-dd" text of a real date;
// nothing for any other text (that one is parsed as a date).
std::optional<long> dayNumberOfText(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  long n = 0;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
  }
  // For "2024-03-15" n is 20240315: n / 100 is 202403, whose last two digits give month 3, and n %
  // 100 gives day 15. The number has the same form as localDayNumber's, so both can serve as keys
  // of one index.
  const long month = n / 100 % 100, day = n % 100;
  if (month < 1 || month > 12 || day < 1 || day > 28) return std::nullopt;  // later days: checked by the parser
  return n;
}

}  // namespace

kit::Error KSManagementNoDataError(const std::string& description) {
  return kit::Error::make("NODATA", 10, description);
}

// A missing key and a null stay distinct here: the record readers skip the field for the first and
// overwrite it with the empty text for the second.
std::optional<std::string> KSManagementText(const kit::Value& dictionary, const char* key) {
  const kit::Value* v = kit::find(dictionary, key);
  if (!v) return std::nullopt;
  return kit::stringValue(*v);
}

// ---- one method ----

void KSInterventionMethodDetailModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  // Fields the record does not name keep their present value, so a partial record updates the
  // method instead of clearing it.
  if (!dictionary.is_object()) return;
  if (auto t = KSManagementText(dictionary, "detailId")) detailId = t;
  if (auto t = KSManagementText(dictionary, "title")) mainTitle = t;
  if (const kit::Value* v = kit::find(dictionary, "done")) isDone = kit::boolValue(*v);
  if (auto t = KSManagementText(dictionary, "type")) type = t;
  // Only a text names a page or a record code; anything else opens nothing.
  if (const kit::Value* v = kit::find(dictionary, "content"); v && v->is_string())
    contentUrlText = KSNetController::sharedInstance()->host() + v->get<std::string>();
  if (auto t = KSManagementText(dictionary, "image")) titleImageUrlText = t;
  if (auto t = KSManagementText(dictionary, "summary")) subTitle = t;
}

void KSInterventionMethodDetailModel::setCompletedWithFinishedBlock(ErrorBlock finished) {
  if (!detailId || detailId->empty()) {
    if (finished) finished(KSManagementNoDataError("detailId为空"));
    return;
  }
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::MarkMethodDone, kit::Value{{"detailId", *detailId}},
      [finished = std::move(finished)](const kit::Value&, const kit::OptError& error) {
        // The reply's body is ignored; the error alone tells the caller whether the method was
        // marked, and with it whether to set isDone.
        if (finished) finished(error);
      });
}

// ---- a group ----

void KSInterventionMethodListModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  if (!dictionary.is_object()) return;
  if (auto t = KSManagementText(dictionary, "name")) titleName = t;
  if (auto t = KSManagementText(dictionary, "image")) imageUrlText = t;
  const kit::Value* details = kit::find(dictionary, "details");
  // Without a filled array the methods stay as they were, which for a newly made group means nil
  // and not an empty list.
  if (!details || !details->is_array() || details->empty()) return;
  Methods methods;
  for (const kit::Value& record : *details) {
    // A record that is no object still adds a method with its default fields, so the list has as
    // many entries as "details", in the same order.
    auto method = std::make_shared<KSInterventionMethodDetailModel>();
    method->setValuesForKeysWithDictionary(record);
    methods.push_back(std::move(method));
  }
  allDetailMethods = std::move(methods);
}

kit::Value KSInterventionMethodListModel::convertToDictionary() const {
  return {{"titleName", titleName ? kit::Value(*titleName) : kit::Value()},
          {"imageUrlText", imageUrlText ? kit::Value(*imageUrlText) : kit::Value()}};
}

// ---- a day and the fetcher ----

std::optional<kit::Date> KSInterventionMethodModel::methodDate() {
  // The parsed date is cached, and setValuesForKeysWithDictionary drops it when a new date text
  // arrives. Code that assigns dateText directly must do so before the first call here, or the old
  // date stays. A text that does not parse is tried again on the next call.
  if (!methodDate_ && dateText) methodDate_ = dayFormatter().dateFromString(*dateText);
  return methodDate_;
}

void KSInterventionMethodModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  if (!dictionary.is_object()) return;
  if (auto t = KSManagementText(dictionary, "date")) {
    dateText = t;
    methodDate_.reset();
  }
  if (const kit::Value* v = kit::find(dictionary, "done")) isDone = kit::boolValue(*v);
}

kit::Value KSInterventionMethodModel::convertToDictionary() {
  auto date = methodDate();
  return {{"methodDate", date ? kit::Value(dayFormatter().stringFromDate(*date)) : kit::Value()},
          {"dateText", dateText ? kit::Value(*dateText) : kit::Value()},
          {"isDone", isDone ? 1 : 0}};
}

namespace {

KSInterventionMethodDetailModelPtr remindItem(KSSynchronRemindModel& remind, kit::Date deadline) {
  auto item = std::make_shared<KSInterventionMethodDetailModel>();
  item->mainTitle = remind.remindTitle;
  item->subTitle = remind.remindContent;
  if (remind.remindCategory) item->contentUrlText = remind.remindCategory->categoryName;
  item->type = kLocalRemindMethodType;
  auto due = remind.remindDateTimeDate();
  // The comparison is strict: with a deadline of now plus one second, a reminder due half a second
  // from now is done and one due exactly at the deadline is not. A reminder without a readable due
  // time counts as not done.
  item->isDone = due && due->timeIntervalSince1970() < deadline.timeIntervalSince1970();
  return item;
}

KSInterventionMethodListModelPtr remindGroup(KSInterventionMethodListModel::Methods items) {
  auto group = std::make_shared<KSInterventionMethodListModel>();
  group->titleName = kLocalRemindGroupName;
  group->allDetailMethods = std::move(items);
  return group;
}

const KSSynchronRemindModel::RemindList& currentReminds() {
  // The function returns a reference, so the empty list used when there are no reminders has to
  // outlive the call.
  static const KSSynchronRemindModel::RemindList none;
  const auto& reminds = KSSynchronRemindModel::sharedInstance()->allNetReminds();
  return reminds ? *reminds : none;
}

}  // namespace

KSInterventionMethodModel::Groups KSInterventionMethodModel::allRemindMethodListModelByDateText(
    const std::string& dateText) {
  // Due before now plus one second counts as done.
  const kit::Date deadline = kit::Date::now().addingTimeInterval(1);
  KSInterventionMethodListModel::Methods items;
  // A reminder without a day text matches no day, not even an empty dateText, because an empty
  // optional never equals a string.
  for (const auto& remind : currentReminds())
    if (remind && remind->remindDateText == dateText) items.push_back(remindItem(*remind, deadline));
  return {remindGroup(std::move(items))};
}

bool KSInterventionMethodModel::isInterventionMethodsExistDateText(const std::string& dateText,
                                                                   const Days& localArray) {
  // The texts are compared character by character, not as dates: "2024-3-5" and "2024-03-05" are
  // different days here.
  for (const auto& day : localArray)
    if (day && day->dateText == dateText) return true;
  return false;
}

// The server days are changed in place: their groups, isDone and isLocalRemind are rewritten on
// the objects passed in. Passing the same objects twice would append the reminder group twice, so
// the fetch hands in newly made days.
KSInterventionMethodModel::Days KSInterventionMethodModel::addLocalRemindMethodForArray(const Days& serverDays) {
  // Reminder days in the order of their first reminder, each with its group
  // (one pass over the reminders: the same result as asking per day).
  const kit::Date deadline = kit::Date::now().addingTimeInterval(1);
  Days reminderDays;
  std::unordered_map<std::string, size_t> byText;
  for (const auto& remind : currentReminds()) {
    if (!remind || !remind->remindDateText) continue;
    const std::string& text = *remind->remindDateText;
    // The size before the push is the position the new day is about to take. For a text seen
    // before, emplace changes nothing and the iterator leads to the day already made.
    auto [it, fresh] = byText.emplace(text, reminderDays.size());
    if (fresh) {
      auto day = std::make_shared<KSInterventionMethodModel>();
      day->dateText = text;
      day->isLocalRemind = true;
      // The group starts with an empty list, not nil, because the lines below push into
      // allDetailMethods without checking it.
      day->methodDetailModels = Groups{remindGroup({})};
      reminderDays.push_back(std::move(day));
    }
    auto& group = reminderDays[it->second]->methodDetailModels->front();
    group->allDetailMethods->push_back(remindItem(*remind, deadline));
  }
  for (auto& day : reminderDays) {
    // Starting from true is sound because a reminder day is created only together with its first
    // item, so no day counts as done for lack of items. One open reminder makes the whole day
    // open.
    bool done = true;
    for (const auto& group : *day->methodDetailModels)
      if (group->allDetailMethods)
        for (const auto& m : *group->allDetailMethods) done = done && m->isDone;
    day->isDone = done;
  }

  std::vector<bool> setAside(reminderDays.size(), false);
  for (const auto& s : serverDays) {
    if (!s || !s->dateText) continue;
    auto it = byText.find(*s->dateText);
    if (it == byText.end()) continue;
    const auto& r = reminderDays[it->second];
    // Groups the server day already has stay in front and the reminder group goes last. Days fresh
    // from the list fetch have none, so there the reminder group comes first and the detail fetch
    // later appends the server's groups after it.
    Groups groups = s->methodDetailModels.value_or(Groups{});
    groups.insert(groups.end(), r->methodDetailModels->begin(), r->methodDetailModels->end());
    s->methodDetailModels = std::move(groups);
    s->isDone = s->isDone && r->isDone;
    s->isLocalRemind = false;
    // This reminder day now lives on inside the server day and must not be listed again. With
    // reminders on days A and B and server days B and C, the merged list is A, B, C, where B is
    // the server's object.
    setAside[it->second] = true;
  }

  Days merged;
  merged.reserve(reminderDays.size() + serverDays.size());
  for (size_t i = 0; i < reminderDays.size(); ++i)
    if (!setAside[i]) merged.push_back(reminderDays[i]);
  merged.insert(merged.end(), serverDays.begin(), serverDays.end());
  return merged;
}

void KSInterventionMethodModel::fetchAllMethodsFromTime(const std::string& fromTime, const std::string& toTime,
                                                        DaysBlock finished) {
  KS_ASSERT_MAIN_QUEUE();
  std::weak_ptr<KSInterventionMethodModel> weakSelf = sharedAs<KSInterventionMethodModel>();
  // Advancing before the ticket is taken below makes the tickets of earlier fetches stale while
  // this one is current, so a slow old reply cannot replace a newer list.
  listGeneration_.advance();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::MethodDays, kit::Value{{"startTime", fromTime}, {"endTime", toTime}, {"accountId", currentAccountId()}},
      [weakSelf, current = KSUserModel::currentSession() & listGeneration_.ticket(), finished = std::move(finished)](
          const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        // Staleness is tested before the error and the data, so an outdated reply ends as a
        // stale-reply error whatever it carries, and allMethodModels is left alone.
        if (!current) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          if (finished) finished(error, std::nullopt);
          return;
        }
        Days serverDays;
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        // A reply without an array is a success with no server days: the list then holds the
        // reminder days alone and still replaces the previous one.
        if (data.is_array()) {
          for (const kit::Value& record : data) {
            auto day = std::make_shared<KSInterventionMethodModel>();
            day->isLocalRemind = false;
            day->setValuesForKeysWithDictionary(record);
            serverDays.push_back(std::move(day));
          }
        }
        Days merged = addLocalRemindMethodForArray(serverDays);
        // The request holds the fetcher weakly. If it is gone, the list is not stored, but the
        // block still receives it.
        if (auto self = weakSelf.lock()) self->allMethodModels = merged;
        if (finished) finished(std::nullopt, merged);
      });
}

void KSInterventionMethodModel::fetchMethodDetailWithFinishedBlock(GroupsBlock finished) {
  KS_ASSERT_MAIN_QUEUE();
  if (!dateText || dateText->empty()) {
    if (finished) finished(KSManagementNoDataError("dateText不能为空"), std::nullopt);
    return;
  }
  std::weak_ptr<KSInterventionMethodModel> weakSelf = sharedAs<KSInterventionMethodModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::MethodGroups, kit::Value{{"executeDate", *dateText}, {"accountId", currentAccountId()}},
      [weakSelf, session = KSUserModel::currentSession(), finished = std::move(finished)](const kit::Value& reply,
                                                                                          const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        auto self = weakSelf.lock();
        // A day replaced meanwhile hears nothing.
        if (!self) return;
        if (!session) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          if (finished) finished(error, std::nullopt);
          return;
        }
        // The groups are read when the reply arrives, not when the request is sent, so a reminder
        // group merged in earlier is kept. A day holding that one group and a reply with two
        // records end up with three groups, the reminders first.
        Groups groups = self->methodDetailModels.value_or(Groups{});
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        if (data.is_array()) {
          for (const kit::Value& record : data) {
            auto group = std::make_shared<KSInterventionMethodListModel>();
            group->setValuesForKeysWithDictionary(record);
            groups.push_back(std::move(group));
          }
        }
        self->isLocalRemind = true;
        self->methodDetailModels = groups;
        if (finished) finished(std::nullopt, groups);
      });
}

std::shared_ptr<KSInterventionMethodModel> KSInterventionMethodModel::dayOnDate(kit::Date date) {
  if (!allMethodModels || allMethodModels->empty()) return nullptr;
  const Days& days = *allMethodModels;
  // The lists are compared by object, not by content, so a date text changed inside an indexed day
  // does not cause a rebuild. A reload makes new day objects, which does.
  if (indexedDays_ != days) {
    dayIndex_.clear();
    for (size_t i = 0; i < days.size(); ++i) {
      if (!days[i]) continue;
      // The digits are read directly where possible, which spares the parser for most days of a
      // month; the other texts go through methodDate. A day that neither way can read is left out
      // of the index and is never found.
      std::optional<long> key = days[i]->dateText ? dayNumberOfText(*days[i]->dateText) : std::nullopt;
      if (!key)
        if (auto d = days[i]->methodDate()) key = localDayNumber(*d);
      if (key) dayIndex_.emplace(*key, i);  // the first one stays
    }
    // Keeping the pointers also keeps the indexed days alive, so a new day cannot appear at an old
    // one's address and pass for it in the comparison above.
    indexedDays_ = days;
  }
  auto it = dayIndex_.find(localDayNumber(date));
  return it == dayIndex_.end() ? nullptr : days[it->second];
}
