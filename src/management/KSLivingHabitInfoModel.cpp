/*
 * Turns a lifestyle report object into model fields and keeps the two column choices in step
 * between the report and its factor rows. A fetched report goes through
 * setValuesForKeysWithDictionary, which rebuilds the rows and stamps them with the current show
 * types. Later switches go through the two setters, which hand the new type to the rows already
 * there.
 */
#include "management/KSLivingHabitInfoModel.h"

#include "kit/runtime/thread_check.h"

using KSReportValues::textFor;

void KSLivingHabitFactorItemModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  factorName = textFor(dict, "name");
  currentSituation = textFor(dict, "situation");
  referenceValue = textFor(dict, "refValue");
  currentScore = textFor(dict, "theScore");
  previousScore = textFor(dict, "lastScore");
  immediateImproved = textFor(dict, "immediate");
  continueImproved = textFor(dict, "ahead");
  keepStay = textFor(dict, "strive");
}

void KSLivingHabitInfoModel::setScoreShowType(long type) {
  // The early return relies on the items already carrying the stored type, which they were given
  // when the report was read.
  if (type == scoreShowType_) return;
  scoreShowType_ = type;
  for (auto& item : factorItemModels) item->scoreShowType = type;
}

void KSLivingHabitInfoModel::setImproveShowType(long type) {
  if (type == improveShowType_) return;
  improveShowType_ = type;
  for (auto& item : factorItemModels) item->improveShowType = type;
}

void KSLivingHabitInfoModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  age = textFor(dict, "age");
  checkScore = textFor(dict, "score");
  evaluationAge = textFor(dict, "commentAge");
  evaluationComment = textFor(dict, "comment");
  healthAge = textFor(dict, "idealAge");
  healthComment = textFor(dict, "idealComment");
  gainedAge = textFor(dict, "moreAge");
  moreComment = textFor(dict, "moreComment");
  // Collected aside and moved in at the end, so a report with an empty "checkPoints" list clears
  // the old rows instead of leaving them.
  std::vector<std::shared_ptr<KSLivingHabitFactorItemModel>> items;
  for (const kit::Value& element : KSReportValues::arrayFor(dict, "checkPoints")) {
    auto item = std::make_shared<KSLivingHabitFactorItemModel>();
    item->setValuesForKeysWithDictionary(element);
    // So the rows always match the column titles the header shows.
    item->scoreShowType = scoreShowType_;
    item->improveShowType = improveShowType_;
    items.push_back(std::move(item));
  }
  factorItemModels = std::move(items);
}

void KSLivingHabitInfoModel::fetchHabitInfoWithCompletionHandler(KSReportValues::CompletionHandler completion) {
  // Held weakly so that a pending request does not keep the model alive; a report arriving after
  // the model is gone is dropped.
  std::weak_ptr<KSLivingHabitInfoModel> weak = sharedAs<KSLivingHabitInfoModel>();
  KSReportValues::fetchNewestReport(
      "lifeInfo",
      [weak](const kit::Value& report) {
        KS_ASSERT_MAIN_QUEUE();
        if (auto self = weak.lock()) self->setValuesForKeysWithDictionary(report);
      },
      std::move(completion));
}

std::string KSLivingHabitInfoModel::improveWord(long type) {
  static const char* const kWords[] = {"立即改善", "继续改善", "努力保持"};
  // The range check guards the array index: type 2 gives the last word, while -1 or 3 gives "".
  return type >= 0 && type <= 2 ? kWords[type] : "";
}

std::string KSLivingHabitInfoModel::scoreWord(long type) {
  if (type == 0) return "本次得分";
  if (type == 1) return "上次得分";
  return "";
}
