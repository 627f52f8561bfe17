/*
 * Keeps the advice the service wrote for one record and turns it into display texts, a rank and a
 * dictionary. A fetch and the factory both end in the same filling step, which takes the fields
 * out of the reply's dataJson; the two text getters then build from those fields and keep the
 * result in the object. Filling has to come before the first read of either text, since a text
 * that is not empty is returned as it stands.
 */
#include "records/KSAdviceModel.h"

#include <fmt/format.h>

#include "core/KSNetController.h"
#include "kit/components/rich_text_label.h"
#include "records/KSRecordText.h"
#include "ui/base/NSString+Addition.h"

namespace {

// A missing key gives an empty string, so an item with only a heading still gets its empty
// paragraph.
std::string itemText(const kit::Value& item, std::string_view key) {
  return KSRecordText(item, key).value_or(std::string());
}

}  // namespace

void KSAdviceModel::fetchHealthDataAdviceWithRecordId(const std::string& recordId, const std::string& dataType,
                                                      KSAdviceFinishedBlock finishedBlock) {
  // Held weakly, so a pending request does not keep the model alive.
  std::weak_ptr<KSAdviceModel> weak = weakAs<KSAdviceModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::RecordAdvice, kit::Value{{"recordId", recordId}, {"dataType", dataType}},
      [weak, finishedBlock](const kit::Value& reply, const kit::OptError& error) {
        if (error) {
          if (finishedBlock) finishedBlock(error, nullptr);
          return;
        }
        // Filled before the block runs, so the block can already read the new fields from the
        // model.
        if (auto self = weak.lock()) self->setValuesForKeysWithDictionary(reply);
        if (finishedBlock) finishedBlock(std::nullopt, reply);
      });
}

void KSAdviceModel::setValuesForKeysWithDictionary(const kit::Value& reply) {
  const kit::Value* data = kit::find(reply, "dataJson");
  const kit::Value& dataJson = data ? *data : kit::Value();
  riskDescription = KSRecordText(dataJson, "result");
  riskLevel = KSRecordText(dataJson, "level");
  const kit::Value* contents = kit::find(dataJson, "contents");
  // Anything but an array is stored as null, which the text builders skip and convertToDictionary
  // leaves out.
  adviceContentDict = contents && contents->is_array() ? *contents : kit::Value();
}

std::shared_ptr<KSAdviceModel> KSAdviceModel::allocWithNetDict(const kit::Value& reply) {
  auto advice = std::make_shared<KSAdviceModel>();
  advice->setValuesForKeysWithDictionary(reply);
  return advice;
}

const std::string& KSAdviceModel::adviceHTMLString() {
  // Empty means not built yet: a read before the reply arrives returns "" and the next read builds
  // again.
  if (!adviceHTMLString_.empty()) return adviceHTMLString_;
  std::string html;
  if (riskDescription && !riskDescription->empty())
    html += fmt::format("<h{0}>检测结果：{1}</h{0}>", 3, kit::escapeMarkup(*riskDescription));
  if (adviceContentDict.is_array()) {
    for (const kit::Value& item : adviceContentDict) {
      html += fmt::format("<h{0}>{1}</h{0}><p><font size=\"{2}\" color=\"{3}\">{4}</font></p>", 4,
                          kit::escapeMarkup(itemText(item, "type")), 4, "#555555",
                          kit::escapeMarkup(itemText(item, "content")));
    }
  }
  adviceHTMLString_ = std::move(html);
  return adviceHTMLString_;
}

const std::string& KSAdviceModel::adviceString() {
  if (!adviceString_.empty()) return adviceString_;
  std::string text;
  if (adviceContentDict.is_array()) {
    const size_t count = adviceContentDict.size();
    for (size_t i = 0; i < count; ++i) {
      const kit::Value& item = adviceContentDict[i];
      text += itemText(item, "type") + "\n" + itemText(item, "content");
      // The break goes between items only: headings A and B with texts a and b give the four lines
      // A, a, B, b with none after b.
      if (i + 1 < count) text += "\n";
    }
  }
  adviceString_ = std::move(text);
  return adviceString_;
}

int64_t KSAdviceModel::riskNumerical() const {
  // An unassessed record has no level: it must not read as low risk.
  if (!riskLevel) return 0;
  struct Level {
    const char* word;
    int64_t number;
  };
  // "HIGH" matches the third entry and gives 3, while a word outside the table, such as "severe",
  // falls through to -1.
  static constexpr Level levels[] = {{"low", 1}, {"Medium", 2}, {"High", 3}, {"superHigh", 4}, {"unknown", 0}};
  for (const Level& level : levels) {
    if (NSStringAddition::isCaseInsensitiveEqualToString(*riskLevel, level.word)) return level.number;
  }
  return -1;
}

kit::Value KSAdviceModel::convertToDictionary() const {
  kit::Value dict = kit::Value::object();
  if (riskDescription) dict["result"] = *riskDescription;
  if (riskLevel) dict["level"] = *riskLevel;
  if (!adviceContentDict.is_null()) dict["contents"] = adviceContentDict;
  return dict;
}
