#pragma once
// One intervention method of a day: a server method ("view" an article,
// "data" a measurement, or another type that is only marked done) or one
// of the member's reminders ("localRemind"), which the reminder display
// shows read-only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The type of the items made from the member's reminders.
inline constexpr const char* kLocalRemindMethodType = "localRemind";

class KSInterventionMethodDetailModel : public kit::Object {
 public:
  using ErrorBlock = std::function<void(const kit::OptError& error)>;

  std::optional<std::string> detailId;
  std::optional<std::string> mainTitle;
  std::optional<std::string> subTitle;
  bool isDone = false;
  // "view", "data", "localRemind" or another text.
  std::optional<std::string> type;
  // A server method: the service host followed by its "content"; a
  // reminder item: the reminder's category name.
  std::optional<std::string> contentUrlText;
  std::optional<std::string> titleImageUrlText;

  // One method record of API 19.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // API 20; does not change isDone (the caller does). Without a detailId
  // the block gets "NODATA" 10 at once and nothing is sent.
  void setCompletedWithFinishedBlock(ErrorBlock finished);
};

using KSInterventionMethodDetailModelPtr = std::shared_ptr<KSInterventionMethodDetailModel>;
