#pragma once
// Replies of the doctor directory and the messages with a doctor, as the
// service's server shapes them.
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "server/fake_server.h"

namespace kstest {

// A directory doctor: id as a number when it reads as one, the rest as text.
kit::Value doctorRecord(const std::string& doctorId, const std::string& jobNo, const std::string& specialty = "心内科",
                        const std::string& answerCount = "0");
// "dataJson": {"content": [...], "pageNum": n} (doctor pages and message pages alike).
FakeReply contentPage(const std::vector<kit::Value>& content, long pageNum);
// One message record; "createTime" left out when empty.
kit::Value messageRecord(const std::string& senderId, const std::string& senderType, const std::string& receiverId,
                         const std::string& receiverType, const std::string& createTime, const std::string& content);
// A business refusal with the failure reason "noRecord".
FakeReply noRecord();

}  // namespace kstest
