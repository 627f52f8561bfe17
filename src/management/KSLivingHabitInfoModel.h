#pragma once
// The lifestyle report ("lifeInfo"): the score, the lifestyle factors and
// three health ages with their comments, and the request for the member's
// newest one. The two show types choose which factor columns are shown.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "management/KSReportValues.h"

class KSLivingHabitFactorItemModel : public kit::Object {
 public:
  std::optional<std::string> factorName;         // "name"
  std::optional<std::string> currentSituation;   // "situation"
  std::optional<std::string> referenceValue;     // "refValue"
  std::optional<std::string> currentScore;       // "theScore"
  std::optional<std::string> previousScore;      // "lastScore"
  long scoreShowType = 0;                        // 0 this score, 1 the previous one
  std::optional<std::string> immediateImproved;  // "immediate", improve type 0
  std::optional<std::string> continueImproved;   // "ahead", improve type 1
  std::optional<std::string> keepStay;           // "strive", improve type 2
  long improveShowType = 0;

  void setValuesForKeysWithDictionary(const kit::Value& dict);
};

class KSLivingHabitInfoModel : public kit::Object {
 public:
  std::optional<std::string> age;                                               // "age"
  std::optional<std::string> checkScore;                                        // "score"
  std::vector<std::shared_ptr<KSLivingHabitFactorItemModel>> factorItemModels;  // "checkPoints"
  std::optional<std::string> evaluationAge;                                     // "commentAge"
  std::optional<std::string> evaluationComment;                                 // "comment"
  std::optional<std::string> healthAge;                                         // "idealAge"
  std::optional<std::string> healthComment;                                     // "idealComment"
  std::optional<std::string> gainedAge;                                         // "moreAge"
  std::optional<std::string> moreComment;                                       // "moreComment"
  // An earlier evaluation handed over by the effect list: shown as it is,
  // never replaced by the newest report.
  bool isEarlierReport = false;

  long scoreShowType() const { return scoreShowType_; }
  long improveShowType() const { return improveShowType_; }
  // Store the type and pass it to every factor item; an unchanged value does nothing.
  void setScoreShowType(long type);
  void setImproveShowType(long type);

  // Reads a report object; the factor items are always replaced and take
  // the report's present show types.
  void setValuesForKeysWithDictionary(const kit::Value& dict);
  // The member's newest report (API 17, "lifeInfo"); completion on the main queue.
  void fetchHabitInfoWithCompletionHandler(KSReportValues::CompletionHandler completion);

  // "立即改善", "继续改善", "努力保持" for improve types 0 to 2, "" otherwise.
  static std::string improveWord(long type);
  // "本次得分", "上次得分" for score types 0 and 1, "" otherwise.
  static std::string scoreWord(long type);

 private:
  long scoreShowType_ = 0;
  long improveShowType_ = 0;
};
