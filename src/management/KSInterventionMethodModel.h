#pragma once
// The daily intervention methods: a day (KSInterventionMethodModel, which
// also fetches the day list as the screen's fetcher), a named group of a
// day's methods (KSInterventionMethodListModel) and one method
// (KSInterventionMethodDetailModel). The member's own reminders join the
// list as the group "自我计划" of their day, with the type "localRemind".
// Main thread only; completions run on the main queue.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "management/KSInterventionMethodDetailModel.h"

class KSSynchronRemindModel;

// The group name of a day's reminders.
inline constexpr const char* kLocalRemindGroupName = "自我计划";

class KSInterventionMethodListModel : public kit::Object {
 public:
  using Methods = std::vector<KSInterventionMethodDetailModelPtr>;

  std::optional<std::string> titleName;
  std::optional<std::string> imageUrlText;
  // nil for a group without details.
  std::optional<Methods> allDetailMethods;

  // One group record of API 19; "details" that is no array gives no methods.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }
};

using KSInterventionMethodListModelPtr = std::shared_ptr<KSInterventionMethodListModel>;

class KSInterventionMethodModel : public kit::Object {
 public:
  using Days = std::vector<std::shared_ptr<KSInterventionMethodModel>>;
  using Groups = std::vector<KSInterventionMethodListModelPtr>;
  using DaysBlock = std::function<void(const kit::OptError& error, const std::optional<Days>& days)>;
  using GroupsBlock = std::function<void(const kit::OptError& error, const std::optional<Groups>& groups)>;

  // A reminder-only day, or a server day whose groups are loaded.
  bool isLocalRemind = false;
  std::optional<std::string> dateText;
  bool isDone = false;
  // On the fetcher: the day list of the last successful fetch.
  std::optional<Days> allMethodModels;
  // The day's groups in display order; nil until loaded.
  std::optional<Groups> methodDetailModels;

  // The start of the local day `dateText` names; nil while it does not read.
  std::optional<kit::Date> methodDate();

  // One day record of API 18 ("date", "done").
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  kit::Value convertToDictionary();
  std::string description() { return convertToDictionary().dump(); }

  // The "自我计划" group of the day (always one group, maybe empty).
  static Groups allRemindMethodListModelByDateText(const std::string& dateText);
  static bool isInterventionMethodsExistDateText(const std::string& dateText, const Days& localArray);
  // Reminder-only days first (in the order of their first reminder), then
  // the server days in order, each given its day's reminder group.
  static Days addLocalRemindMethodForArray(const Days& serverDays);

  // API 18 from `fromTime` to `toTime` ("yyyy-MM-dd"); on success the merged
  // list becomes allMethodModels; on failure it stays.
  void fetchAllMethodsFromTime(const std::string& fromTime, const std::string& toTime, DaysBlock finished);
  // API 19 for this day: appends the server groups to the groups it has.
  // Without a dateText, "NODATA" 10 at once and nothing is sent.
  void fetchMethodDetailWithFinishedBlock(GroupsBlock finished);

  // On the fetcher: the first day of allMethodModels on the same local
  // day as `date`.
  std::shared_ptr<KSInterventionMethodModel> dayOnDate(kit::Date date);

 private:
  std::optional<kit::Date> methodDate_;
  // allMethodModels by local day number, for dayOnDate, rebuilt when the
  // list holds other days (a reload of the same length reuses the buffer).
  Days indexedDays_;
  std::map<long, size_t> dayIndex_;  // day number → position in the list
  // A newer fetch or another member's session makes an older day list stale.
  kit::Generation listGeneration_;
};

using KSInterventionMethodModelPtr = std::shared_ptr<KSInterventionMethodModel>;

// The "NODATA" code-10 error the management models make for a missing identifier.
kit::Error KSManagementNoDataError(const std::string& description);
// The text form of a reply member: a text as is, a number its decimal text,
// null the empty text; nothing when missing.
std::optional<std::string> KSManagementText(const kit::Value& dictionary, const char* key);
