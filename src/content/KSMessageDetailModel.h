#pragma once
// One message of a question-and-answer exchange with a doctor and, as the
// conversation holder, the paged list of the exchange: page 1 and older
// pages of the member's own messages with the doctor (type 0, API 24) or of
// every message of the doctor (type 1, API 16), and the sending of a text
// (API 25).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSMedicalDoctorModel.h"
#include "kit/foundation/error.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/graphics/geometry.h"

namespace kit {
class TextView;
}

class KSMessageDetailModel : public kit::Object {
 public:
  using MessageList = std::vector<std::shared_ptr<KSMessageDetailModel>>;
  using ErrorBlock = std::function<void(const kit::OptError& error)>;
  using ReplyBlock = std::function<void(const kit::Value& reply, const kit::OptError& error)>;

  static constexpr long kPageSize = 10;
  // Width of the text in a bubble, as measured and as shown.
  static constexpr double kTextWidth = 200;
  static constexpr size_t kTimeLength = 19;

  KSMessageDetailModel();
  ~KSMessageDetailModel() override;

  std::optional<std::string> senderId, senderType, receiverId, receiverType, createTime, messageContent;
  std::shared_ptr<KSMedicalDoctorModel> talkedToDoctor;
  // 0: the member's own conversation with the doctor; 1: every message of the doctor.
  int64_t messageType = 0;
  // Room the message takes on screen; only the height is used (the row height).
  std::optional<kit::Size> bubbleMessageSizeValue;
  MessageList cachedMessageList;
  int64_t currentPageCount = 0;
  int64_t totalPageCount = 0;

  // The off-screen text view that measures the message, made on first use.
  const std::shared_ptr<kit::TextView>& patternTextView();

  // One server message record: the six fields (the time cut to 19
  // characters), then the measured size.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // The current user wrote it (ids compared by integer value).
  bool isMyselfOutgoingMessage() const;
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // Posts the page request of the message type and hands the reply on unchanged.
  void fetchMessageForPageCount(int64_t pageCount, int64_t pageSize, int64_t type, ReplyBlock finished);
  // Page 1 of the current type, replacing the list.
  void fetchMessageListForFirstTimeWithFinishedBlock(ErrorBlock finished);
  // The next older page merged into the list, or the no-more-data error.
  void loadMoreHistoryMessageListWithFinishedBlock(ErrorBlock finished);
  // By time text: NO gives oldest first, YES newest first.
  static MessageList sortMessageDetailModels(const MessageList& messages, bool orderedAscending);
  // API 25: `messageContent` to the doctor; an empty text is refused unsent.
  void sendMessageWithFinishedBlock(ErrorBlock finished);

  // The messages of a reply page, each filled and measured, in reply order,
  // and the reply's page count.
  static MessageList messagesOfReply(const kit::Value& reply, int64_t& pageCount);

 private:
  void measure();
  std::shared_ptr<kit::TextView> patternTextView_;
  // A first-page fetch makes older pages still on their way stale.
  kit::Generation listGeneration_;
};
