/*
 * Builds canned answers for the evaluation reports and effect pages that a fake server gives to
 * the client. A report object goes to report, which wraps it in a successful envelope; rows from
 * effectRow go into the content of effectPage, which wraps its page the same way. The builders
 * share no state and return a fresh value at each call, so a change one test makes can't reach
 * another. Like fields come as a number, a string, null or not at all, so the code that reads them
 * has to cope with each form.
 */
#include "server/report_replies.h"

namespace kstest::reports {

FakeReply report(kit::Value dataJson) { return FakeReply::envelope(true, nullptr, std::move(dataJson)); }

// Any type other than "diabetes" gives the hypertension texts, and only title and riskLevel depend
// on it. The factors stay the same for both, so a test can't tell the types apart by them.
kit::Value diseaseReport(const std::string& type) {
  const bool diabetes = type == "diabetes";
  // The second factor has a null prevValue and no "change" key, while the first has numbers and an
  // "up" change. The angle brackets in the texts must reach the screen as plain characters, not as
  // markup.
  return {{"title", diabetes ? "糖尿病风险" : "高血压风险"},
          {"level", 4},
          {"riskLevel", diabetes ? "高于同龄人 <2倍>" : "高于同龄人"},
          {"current", "8.2%"},
          {"ideal", "3.1%"},
          {"age", 56},
          {"comment", "请控制饮食，每周运动三次以上。注意复查空腹血糖。"},
          {"checkPoints",
           kit::Value::array({
               {{"name", "空腹血糖"}, {"refValue", "3.9-6.1"}, {"value", 7.2}, {"prevValue", 6.8}, {"change", "up"}},
               {{"name", "体重指数"}, {"refValue", "18.5-24"}, {"value", "26.4"}, {"prevValue", nullptr}},
               {{"name", "腰围"}, {"refValue", "<85cm"}, {"value", "92cm"}, {"prevValue", "95cm"}, {"change", "down"}},
           })}};
}

kit::Value lifestyleReport() {
  // Numbers and strings are mixed on purpose of coverage: idealAge is the string "52" beside the
  // number 56 for age, one theScore is 85.5, and one lastScore is null. Advice texts may be empty
  // strings, which differs from null.
  return {{"age", 56},
          {"score", 72},
          {"commentAge", 58},
          {"comment", "您的生活方式使您比实际年龄老2岁。"},
          {"idealAge", "52"},
          {"idealComment", nullptr},
          {"moreAge", 4},
          {"moreComment", "坚持改善，可延长4年寿命 <预计>。"},
          {"checkPoints", kit::Value::array({
                              {{"name", "吸烟"},
                               {"situation", "每天10支"},
                               {"refValue", "不吸烟"},
                               {"theScore", 40},
                               {"lastScore", 35},
                               {"immediate", "戒烟"},
                               {"ahead", "减少吸烟"},
                               {"strive", ""}},
                              {{"name", "运动"},
                               {"situation", "每周2次"},
                               {"refValue", "每周5次"},
                               {"theScore", 60},
                               {"lastScore", nullptr},
                               {"immediate", ""},
                               {"ahead", "每周3次"},
                               {"strive", "保持"}},
                              {{"name", "饮酒"},
                               {"situation", "偶尔"},
                               {"refValue", "少量"},
                               {"theScore", 90},
                               {"lastScore", 88},
                               {"immediate", ""},
                               {"ahead", ""},
                               {"strive", "保持"}},
                              {{"name", "睡眠"},
                               {"situation", "7小时"},
                               {"refValue", "7-8小时"},
                               {"theScore", 85.5},
                               {"lastScore", 80},
                               {"immediate", ""},
                               {"ahead", "规律作息"},
                               {"strive", "保持"}},
                          })}};
}

kit::Value personalReport() {
  // The "sick" flag comes in four forms: true, the string "0", the number 1 and no key at all. One
  // food has a null value and the last risk factor has no refValue.
  return {{"age", 56},
          {"myDiseases", kit::Value::array({{{"name", "高血压"}, {"sick", true}, {"time", "2010年"}},
                                            {{"name", "糖尿病"}, {"sick", "0"}, {"time", "未患病"}}})},
          {"familyDiseases", kit::Value::array({{{"name", "冠心病"}, {"sick", 1}, {"time", "父亲"}},
                                                {{"name", "脑卒中"}, {"time", "祖母"}}})},
          {"checkPoints", kit::Value::array({
                              {{"name", "收缩压"}, {"value", 142}, {"prevValue", 150}, {"refValue", "<140"}},
                              {{"name", "体重指数"}, {"value", 26.4}, {"prevValue", nullptr}, {"refValue", "18.5-24"}},
                              {{"name", "总胆固醇"}, {"value", "5.9"}, {"prevValue", "6.3"}},
                          })},
          {"foodIntakes", kit::Value::array({{{"name", "蔬菜"}, {"value", "200克"}, {"refValue", "300-500克"}},
                                             {{"name", "水果"}, {"value", nullptr}, {"refValue", "200-400克"}},
                                             {{"name", "食盐"}, {"value", 8}, {"refValue", "<6克"}}})},
          {"smokeInfos", kit::Value::array({"吸烟20年", "每天10支"})},
          {"physical", kit::Value::array({"每周运动2次", "每次30分钟"})},
          {"comment", "血压偏高，请低盐饮食，坚持服药并每天测量血压。"}};
}

// Both arguments are loose values, so a row may carry a numeric id, a string id or null.
kit::Value effectRow(kit::Value effectId, kit::Value name) {
  return {{"effectId", std::move(effectId)}, {"name", std::move(name)}};
}

FakeReply effectPage(kit::Value content, kit::Value pageNum) {
  kit::Value data = kit::Value::object();
  // Leaving the key out is a different reply from sending it as null, so a null argument can't be
  // used to send a null pageNum.
  if (!pageNum.is_null()) data["pageNum"] = std::move(pageNum);
  data["content"] = std::move(content);
  return FakeReply::envelope(true, nullptr, std::move(data));
}

}  // namespace kstest::reports
