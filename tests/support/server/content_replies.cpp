/*
 * Builds the JSON of doctors, messages and their pages for tests to script. The record builders
 * return plain values, which contentPage() wraps into a successful reply; noRecord() is the
 * refusal used in place of a page.
 */
#include "server/content_replies.h"

#include <algorithm>
#include <cctype>

namespace kstest {

kit::Value doctorRecord(const std::string& doctorId, const std::string& jobNo, const std::string& specialty,
                        const std::string& answerCount) {
  // Numbers where the text reads as one, as the service sends them.
  auto number = [](const std::string& text) -> kit::Value {
    // "1024" becomes the number 1024, while "", "-5" and "D12" stay text. A digit string loses
    // leading zeros and has to fit a long long.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); }))
      return std::stoll(text);
    return text;
  };
  return {{"doctorId", number(doctorId)},
          {"name", "王医生"},
          {"image", nullptr},
          {"jobNo", jobNo},
          {"memberCount", 120},
          {"goodCount", 35},
          {"specialty", specialty},
          {"telephone", "0571-8888 6666"},
          {"answerCount", number(answerCount)},
          {"agree", true}};
}

FakeReply contentPage(const std::vector<kit::Value>& content, long pageNum) {
  // Starts as an array so that a page without content still sends an empty list.
  kit::Value list = kit::Value::array();
  for (const auto& c : content) list.push_back(c);
  return FakeReply::envelope(true, "0000", {{"content", list}, {"pageNum", pageNum}});
}

kit::Value messageRecord(const std::string& senderId, const std::string& senderType, const std::string& receiverId,
                         const std::string& receiverType, const std::string& createTime, const std::string& content) {
  kit::Value m{{"senderId", senderId},
               {"senderType", senderType},
               {"revicerId", receiverId},
               {"revicerType", receiverType},
               {"content", content}};
  // With an empty time the member is absent altogether, which a client sees differently from an
  // empty string.
  if (!createTime.empty()) m["createTime"] = createTime;
  return m;
}

FakeReply noRecord() { return FakeReply::envelope(false, "noRecord"); }

}  // namespace kstest
