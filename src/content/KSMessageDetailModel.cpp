/*
 * Reads, measures, pages through and sends the messages exchanged with a doctor. The same class
 * serves as a single message and as the holder of the list: the holder posts a page request, turns
 * each record of the reply into a further model that measures its own row, and keeps them sorted
 * oldest first. List replies count only while the session and list generation they were requested
 * under still hold. Sending leaves the cached list alone, so a sent text is not added to it here.
 */
#include "content/KSMessageDetailModel.h"

#include <algorithm>

#include "content/KSPagedList.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/text.h"
#include "kit/views/text_view.h"

namespace {

// As the reply gives it; a null counts as missing.
std::optional<std::string> field(const kit::Value& dict, const char* key) {
  const kit::Value* v = kit::find(dict, key);
  if (!v || v->is_null()) return std::nullopt;
  return kit::stringValue(*v);
}

int64_t integerOf(const std::optional<std::string>& text) { return text ? kit::integerOfText(*text) : 0; }

}  // namespace

KSMessageDetailModel::KSMessageDetailModel() = default;
KSMessageDetailModel::~KSMessageDetailModel() = default;

const std::shared_ptr<kit::TextView>& KSMessageDetailModel::patternTextView() {
  if (!patternTextView_) {
    patternTextView_ = std::make_shared<kit::TextView>(kit::Rect{0, 0, kTextWidth, 1});
    // The measured height depends on this font as well as the width, so text drawn in another font
    // may not fit its row.
    patternTextView_->setFont(kit::Font::systemFontOfSize(15));
  }
  return patternTextView_;
}

// Each field is overwritten, so a key missing from the record clears what the model held. The
// "revicer" keys have the same spelling in `sendMessageWithFinishedBlock`.
void KSMessageDetailModel::setValuesForKeysWithDictionary(const kit::Value& d) {
  senderId = field(d, "senderId");
  senderType = field(d, "senderType");
  receiverId = field(d, "revicerId");
  receiverType = field(d, "revicerType");
  createTime = field(d, "createTime");
  // Counted in UTF-16 units: a text of 21 units loses its last two.
  if (createTime && kit::utf16Length(*createTime) > kTimeLength)
    createTime = kit::utf16Prefix(*createTime, kTimeLength);
  messageContent = field(d, "content");
  measure();
}

void KSMessageDetailModel::measure() {
  const auto& view = patternTextView();
  view->setText(messageContent.value_or(""));
  // The text wraps at the given width and the view reports the height it needs; a fitted height of
  // 36 gives a row of 66. Assigning `messageContent` directly doesn't measure again.
  kit::Size fitted = view->sizeThatFits({kTextWidth, 1});
  bubbleMessageSizeValue = kit::Size{320, fitted.height + 30};
}

bool KSMessageDetailModel::isMyselfOutgoingMessage() const {
  const auto& accountId = KSUserModel::currentUser()->accountId;
  const int64_t mine = accountId ? kit::integerValue(*accountId) : 0;
  return mine == integerOf(senderId);
}

// Absent fields get no key. Some keys differ from the server's ("receiverId" against "revicerId",
// "messageContent" against "content"), so `setValuesForKeysWithDictionary` can't read the result
// back whole.
kit::Value KSMessageDetailModel::convertToDictionary() const {
  kit::Value d = kit::Value::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) d[key] = *v;
  };
  put("senderId", senderId);
  put("receiverId", receiverId);
  put("createTime", createTime);
  put("messageContent", messageContent);
  d["isOutgoingMessage"] = isMyselfOutgoingMessage();
  return d;
}

void KSMessageDetailModel::fetchMessageForPageCount(int64_t pageCount, int64_t pageSize, int64_t type,
                                                    ReplyBlock finished) {
  const std::string doctorId = talkedToDoctor ? talkedToDoctor->doctorId.value_or("") : "";
  kit::Value fields = kit::Value::object();
  Api api;
  if (type == 0) {
    api = Api::Conversation;
    fields["accountId1"] = KSUserModel::text(KSUserModel::currentUser()->accountId);
    fields["account1Type"] = "mem";
    fields["accountId2"] = doctorId;
    fields["account2Type"] = "doc";
  } else {
    // Every other type asks for all of the doctor's messages.
    api = Api::DoctorMessages;
    fields["accountId1"] = doctorId;
    fields["account1Type"] = "doc";
  }
  // The paging travels as JSON text inside one field, not as fields of its own: the second page of
  // ten carries currentPage 2 and pageSize 10.
  fields["dataJson"] = kit::jsonText(kit::Value{{"pageSize", pageSize}, {"currentPage", pageCount}});
  KSNetController::sharedInstance()->postHttpsWithAPI(api, fields, std::move(finished));
}

KSMessageDetailModel::MessageList KSMessageDetailModel::messagesOfReply(const kit::Value& reply, int64_t& pageCount) {
  const kit::Value data = kit::objectForKey(reply, "dataJson");
  // The reply's `pageNum` is taken as the number of pages, the bound that load-more checks
  // against.
  pageCount = kit::integerValue(kit::objectForKey(data, "pageNum"));
  MessageList page;
  const kit::Value* content = kit::find(data, "content");
  if (content && content->is_array()) {
    for (const kit::Value& record : *content) {
      auto message = std::make_shared<KSMessageDetailModel>();
      // A record that is not an object still gives a message, with its fields absent, so the page
      // has as many entries as the reply.
      message->setValuesForKeysWithDictionary(record.is_object() ? record : kit::Value::object());
      page.push_back(std::move(message));
    }
  }
  return page;
}

void KSMessageDetailModel::fetchMessageListForFirstTimeWithFinishedBlock(ErrorBlock finished) {
  currentPageCount = 1;
  // Has to come before the ticket is taken below, or this request would make itself stale.
  listGeneration_.advance();
  auto self = sharedAs<KSMessageDetailModel>();
  fetchMessageForPageCount(1, kPageSize, messageType,
                           [self, current = KSUserModel::currentSession() & listGeneration_.ticket(),
                            finished = std::move(finished)](const kit::Value& reply, const kit::OptError& error) {
                             if (!current) {
                               if (finished) finished(kit::staleReplyError());
                               return;
                             }
                             if (!error) {
                               MessageList page = messagesOfReply(reply, self->totalPageCount);
                               // The sort that follows is stable, so this matters just for equal
                               // times: such messages end in the reverse of the reply's order.
                               std::reverse(page.begin(), page.end());
                               self->cachedMessageList = sortMessageDetailModels(page, false);
                             }
                             if (finished) finished(error);
                           });
}

void KSMessageDetailModel::loadMoreHistoryMessageListWithFinishedBlock(ErrorBlock finished) {
  const int64_t last = currentPageCount;
  currentPageCount = last + 1;
  // With 2 pages in all and page 2 already asked for, the block gets its error before the method
  // returns. The total starts at 0, so nothing is sent before a first page has come in.
  if (last >= totalPageCount) {
    if (finished) finished(noMoreDataError());
    return;
  }
  auto self = sharedAs<KSMessageDetailModel>();
  fetchMessageForPageCount(last + 1, kPageSize, messageType,
                           [self, last, current = KSUserModel::currentSession() & listGeneration_.ticket(),
                            finished = std::move(finished)](const kit::Value& reply, const kit::OptError& error) {
                             if (!current) {
                               if (finished) finished(kit::staleReplyError());
                               return;
                             }
                             if (error) {
                               // Not loaded: the page is asked for again next time.
                               if (self->currentPageCount == last + 1) self->currentPageCount = last;
                             } else {
                               MessageList merged = self->cachedMessageList;
                               // Each older page also renews the total, so the end of the list can
                               // move while paging.
                               MessageList page = messagesOfReply(reply, self->totalPageCount);
                               merged.insert(merged.end(), page.begin(), page.end());
                               self->cachedMessageList = sortMessageDetailModels(merged, false);
                             }
                             if (finished) finished(error);
                           });
}

KSMessageDetailModel::MessageList KSMessageDetailModel::sortMessageDetailModels(const MessageList& messages,
                                                                                bool orderedAscending) {
  MessageList sorted = messages;
  // A message without a time counts as empty text and comes before the dated ones when the oldest
  // are first. The views point into the models, which `sorted` keeps alive.
  auto timeOf = [](const std::shared_ptr<KSMessageDetailModel>& m) -> std::string_view {
    return m && m->createTime ? std::string_view(*m->createTime) : std::string_view();
  };
  // Literal comparison of the time texts; UTF-8 byte order is code point order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    // Text order is time order only while the times share one fixed-width format: "10:00" would
    // sort before "9:05".
    return orderedAscending ? timeOf(b) < timeOf(a) : timeOf(a) < timeOf(b);
  });
  return sorted;
}

void KSMessageDetailModel::sendMessageWithFinishedBlock(ErrorBlock finished) {
  // Only a missing or empty text is refused; one made of spaces is sent.
  if (!messageContent || messageContent->empty()) {
    if (finished) finished(kit::Error::make("NODATA", -10, "不能发送空内容"));
    return;
  }
  kit::Value fields{
      {"senderId", KSUserModel::text(KSUserModel::currentUser()->accountId)},
      {"senderType", "mem"},
      {"revicerId", talkedToDoctor ? talkedToDoctor->doctorId.value_or("") : ""},
      {"revicerType", "doc"},
      {"content", *messageContent},
  };
  // The outcome goes straight to the block, without the session check that the list fetches make.
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SendMessage, fields, [finished = std::move(finished)](const kit::Value&, const kit::OptError& error) {
        if (finished) finished(error);
      });
}
