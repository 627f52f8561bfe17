#include "server/content_replies.h"

#include <algorithm>
#include <cctype>

namespace kstest {

kit::Value doctorRecord(const std::string& doctorId, const std::string& jobNo, const std::string& specialty,
                        const std::string& answerCount) {
  kit::Value id = doctorId;
  if (!doctorId.empty() && std::all_of(doctorId.begin(), doctorId.end(), [](char c) { return std::isdigit(c); }))
    id = std::stoll(doctorId);
  return {{"doctorId", id},     {"image", nullptr},         {"jobNo", jobNo},
          {"memberCount", 120}, {"goodCount", 35},          {"specialty", specialty},
          {"telephone", "0571-8888 6666"}, {"answerCount", answerCount}, {"agree", true}};
}

FakeReply contentPage(const std::vector<kit::Value>& content, long pageNum) {
  kit::Value list = kit::Value::array();
  for (const auto& c : content) list.push_back(c);
  return FakeReply::envelope(true, "0000", {{"content", list}, {"pageNum", pageNum}});
}

kit::Value messageRecord(const std::string& senderId, const std::string& senderType, const std::string& receiverId,
                         const std::string& receiverType, const std::string& createTime, const std::string& content) {
  kit::Value m{{"senderId", senderId},     {"senderType", senderType}, {"revicerId", receiverId},
               {"revicerType", receiverType}, {"content", content}};
  if (!createTime.empty()) m["createTime"] = createTime;
  return m;
}

FakeReply noRecord() { return FakeReply::envelope(false, "noRecord"); }

}  // namespace kstest
