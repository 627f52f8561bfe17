/*
 * Saves records, queries stored ones and fetches their advice, handing each outcome on as error
 * first, reply second. A save can lead into an advice fetch through the `recordId` the server
 * answers with. A query whose reply names a `nextPage` is read on, one request after another, and
 * the caller sees a single gathered reply. That reading keeps its state in a shared object owned
 * by the pending handlers, so it needs no model; handlers that do change a model hold it weakly.
 */
#include "records/KSHealthDataModel.h"

#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/generation.h"
#include "kit/net/json_response.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "records/KSRecordText.h"
#include "ui/base/NSDate+Addition.h"

bool KSHealthDataModel::isKindOfClass(std::string_view name) const {
  // Two names are compared, not the whole class chain, so a class between the base and the record
  // type does not match.
  return name == "KSHealthDataModel" || name == className();
}

void KSHealthDataModel::setValuesForKeysWithDictionary(const kit::Value&) {}

std::string KSHealthDataModel::currentAccountId() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }

std::string KSHealthDataModel::queryDateText(kit::Date date) { return kit::wireDateText(date, "yyyy-MM-dd"); }

std::pair<kit::Date, kit::Date> KSHealthDataModel::historyWindowAroundDate(kit::Date centerDate) {
  kit::Date start = NSDateAddition::offsetDay(centerDate, -7);
  kit::Date end = NSDateAddition::offsetDay(centerDate, 7);
  const kit::Date now = kit::Date::now();
  // With now at 20 March, a centre of 18 March gives 11 to 20 March. A centre of 30 March would
  // start on the 23rd, after now, and gives 13 to 20 March. The start needs checking only in here,
  // because a start after now implies an end after now.
  if (end > now) {
    end = now;
    if (start > now) start = NSDateAddition::offsetDay(now, -7);
  }
  return {start, end};
}

void KSHealthDataModel::postHealthCheckDictionaryData(const kit::Value& fields,
                                                      KSHealthDataFinishedBlock finishedBlock) {
  // Anything but an object is replaced by an empty one, so the member can be set on the next line.
  // An `accountId` among the given fields is overwritten.
  kit::Value postFields = fields.is_object() ? fields : kit::Value::object();
  postFields["accountId"] = currentAccountId();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SaveRecord, postFields, [finishedBlock](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (finishedBlock) finishedBlock(error, reply);
      });
}

void KSHealthDataModel::fetchHealthCheckDataWithDataType(const std::string& dataType, const std::string& fetchType,
                                                         int64_t pageSize, int64_t pageCount,
                                                         std::optional<kit::Date> startDate,
                                                         std::optional<kit::Date> endDate,
                                                         KSHealthDataFinishedBlock finishedBlock) {
  // `pageCount` is the number of the page asked for, despite its name.
  kit::Value query{{"pageSize", pageSize}, {"currentPage", pageCount}};
  if (startDate) query["startTime"] = queryDateText(*startDate);
  if (endDate) query["endTime"] = queryDateText(*endDate);
  // The query travels as JSON text inside a form field; `postRecordQuery` parses that text again
  // when the reply turns out to be cut.
  postRecordQuery(kit::Value{{"recordType", fetchType},
                             {"dataType", dataType},
                             {"accountId", currentAccountId()},
                             {"queryJson", kit::jsonText(query)}},
                  std::move(finishedBlock));
}

namespace {

// The records of a history reply: its dataJson array or that object's `content`.
kit::Value* recordListOf(kit::Value& reply) {
  // The result points into `reply`, so callers can append to or move from the list in place, as
  // long as `reply` lives. Null means neither form was found.
  auto data = reply.find("dataJson");
  if (data == reply.end()) return nullptr;
  if (data->is_array()) return &*data;
  // `data->end()` stands for "no content" when `dataJson` is not an object, so the next line has
  // one case to test.
  auto content = data->is_object() ? data->find("content") : data->end();
  return content != data->end() && content->is_array() ? &*content : nullptr;
}

kit::Error brokenPageError(const std::string& reason) {
  // Broken pages share one domain, code and text; the reason tells them apart.
  return kit::Error::make(kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode, kKSServerInternalErrorText, reason);
}

// One page read on across the replies its first reply was cut into.
struct PageReading {
  // The first request's form fields, sent again with just `queryJson` replaced.
  kit::Value fields;
  kit::Value query;  // the first request's queryJson
  kit::Value reply;  // the first reply, gathering the records of the others
  // The length of the list gathered in `reply`, held against the page size.
  size_t records = 0;
  std::string resume;               // the `nextPage` asked for last
  kit::Generation::Ticket session;  // of the first request
  KSHealthDataFinishedBlock finishedBlock;
};

void postPage(const kit::Value& fields, KSHealthDataFinishedBlock finishedBlock) {
  // Sends a single request and does not look at `nextPage`; the first request and the follow-ups
  // both go through here.
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::RecordList, fields, [finishedBlock](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (finishedBlock) finishedBlock(error, reply);
      });
}

// Asks for the rest of the page from where the last reply stopped. The
// service's word is checked: every reply brings a record and the page never
// grows past its size, so a reply that says otherwise ends the reading with
// an error instead of another request.
void readOn(std::shared_ptr<PageReading> reading, std::string resume) {
  const int64_t pageSize = kit::integerValue(kit::objectForKey(reading->query, "pageSize"));
  // The same resume point twice would ask for the same records again. A full page that still names
  // a next one, such as 20 records of 20, ends here too. `resume` starts empty, so an empty
  // `nextPage` in the first reply is also refused.
  if (resume == reading->resume || static_cast<int64_t>(reading->records) >= pageSize) {
    if (reading->finishedBlock) reading->finishedBlock(brokenPageError("a page that goes on past itself"), nullptr);
    return;
  }
  // The fields hold the account of the member who began the query, so no further request goes out
  // once that session is over.
  if (!reading->session) {
    if (reading->finishedBlock) reading->finishedBlock(kit::staleReplyError(), nullptr);
    return;
  }
  kit::Value query = reading->query;
  query["nextPage"] = resume;
  // Moved only after the query has taken its value from it.
  reading->resume = std::move(resume);
  kit::Value fields = reading->fields;
  fields["queryJson"] = kit::jsonText(query);
  // The captured pointer keeps the reading alive until the last reply has been handled.
  postPage(fields, [reading, pageSize](const kit::OptError& error, const kit::Value& reply) {
    if (error) {
      if (reading->finishedBlock) reading->finishedBlock(error, reply);
      return;
    }
    // A copy, because the reply is const and its records are moved out below.
    kit::Value more = reply;
    kit::Value* records = recordListOf(more);
    // Each follow-up must add at least one record, so the count rises with every round and the
    // page size bounds the number of requests.
    if (!records || records->empty()) {
      if (reading->finishedBlock) reading->finishedBlock(brokenPageError("a page went on without records"), reply);
      return;
    }
    // Not null: `postRecordQuery` checked the first reply's list before the reading began.
    kit::Value* gathered = recordListOf(reading->reply);
    for (kit::Value& record : *records) gathered->push_back(std::move(record));
    reading->records = gathered->size();
    // With a size of 20 and 12 records so far, 8 more fill the page and 9 more are an error.
    if (static_cast<int64_t>(reading->records) > pageSize) {
      if (reading->finishedBlock) reading->finishedBlock(brokenPageError("a page past its size"), reply);
      return;
    }
    // The next point is read from the newest reply; the gathered one still carries the first
    // reply's.
    if (const kit::Value* next = kit::find(more, "nextPage")) return readOn(reading, kit::stringValue(*next));
    // Removed so the caller receives what looks like an uncut reply. Its other members, such as a
    // page count, are those of the first reply.
    reading->reply.erase("nextPage");
    if (reading->finishedBlock) reading->finishedBlock(std::nullopt, reading->reply);
  });
}

}  // namespace

void KSHealthDataModel::postRecordQuery(const kit::Value& fields, KSHealthDataFinishedBlock finishedBlock) {
  // The session is captured as the request goes out, not when the reply comes, so the follow-ups
  // are tied to the member who asked.
  postPage(fields, [fields, finishedBlock, session = KSUserModel::currentSession()](const kit::OptError& error,
                                                                                    const kit::Value& reply) {
    const kit::Value* next = error ? nullptr : kit::find(reply, "nextPage");
    // An error or an uncut reply goes to the block unchanged, which is the whole path for a page
    // that fits in one reply.
    if (!next) {
      if (finishedBlock) finishedBlock(error, reply);
      return;
    }
    auto reading = std::make_shared<PageReading>();
    reading->fields = fields;
    reading->session = session;
    reading->query = kit::readJson(kit::stringValue(kit::objectForKey(fields, "queryJson")));
    reading->reply = reply;
    reading->finishedBlock = finishedBlock;
    const kit::Value* records = recordListOf(reading->reply);
    // `readOn` appends to this list without checking it again, so a cut reply without one must
    // stop here.
    if (!records || records->empty()) {
      if (finishedBlock) finishedBlock(brokenPageError("a cut page without records"), reply);
      return;
    }
    // Reading on takes `pageSize` from the query and adds `nextPage` to it, and both need an
    // object.
    if (!reading->query.is_object()) {
      if (finishedBlock) finishedBlock(brokenPageError("a cut page of a query that cannot be read"), reply);
      return;
    }
    reading->records = records->size();
    readOn(reading, kit::stringValue(*next));
  });
}

void KSHealthDataModel::fetchAdviceForType(const std::string& dataType, KSHealthDataFinishedBlock finishedBlock) {
  auto advice = std::make_shared<KSAdviceModel>();
  // The new advice replaces the old one at once, so until the reply fills it the model shows none
  // of the earlier advice.
  adviceModel = advice;
  std::weak_ptr<KSAdviceModel> weakAdvice = advice;
  advice->fetchHealthDataAdviceWithRecordId(
      recordId.value_or(std::string()), dataType,
      [weakAdvice, finishedBlock](const kit::OptError& error, const kit::Value& reply) {
        KS_ASSERT_MAIN_QUEUE();
        // If a later fetch has replaced this advice and nothing else holds it, there is nothing to
        // fill, but the block still runs.
        if (auto shown = weakAdvice.lock()) shown->setValuesForKeysWithDictionary(reply);
        if (finishedBlock) finishedBlock(error, reply);
      });
}

void KSHealthDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock) {}

void KSHealthDataModel::postRecordObject(const std::string& dataType, const kit::Value& recordObject,
                                         const std::string& adviceType, KSHealthDataFinishedBlock finishedBlock,
                                         bool shouldFetchAdvice) {
  std::weak_ptr<KSHealthDataModel> weak = weakAs<KSHealthDataModel>();
  postHealthCheckDictionaryData(
      kit::Value{{"dataType", dataType}, {"dataJson", kit::jsonText(recordObject)}},
      [weak, adviceType, finishedBlock, shouldFetchAdvice](const kit::OptError& error, const kit::Value& reply) {
        // This path does not touch the model, so the block is called even when the model has been
        // released.
        if (error || !shouldFetchAdvice) {
          if (finishedBlock) finishedBlock(error, reply);
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> stored = KSRecordText(kit::objectForKey(reply, "dataJson"), "recordId");
        if (!stored || stored->empty()) {
          // Without the stored record's identifier there is no advice to ask for.
          if (finishedBlock)
            finishedBlock(kit::Error::make(kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode,
                                           kKSServerInternalErrorText, "the reply names no recordId"),
                          reply);
          return;
        }
        // Must be set before the fetch, which reads `recordId` for its request. The block is
        // handed on and called once the advice reply comes.
        self->recordId = std::move(stored);
        self->fetchAdviceForType(adviceType, finishedBlock);
      });
}

void KSHealthDataModel::fetchLatestRiskLevel(const std::string& dataType, int64_t pageSize,
                                             KSHealthDataLatestBlock finishedBlock) {
  std::weak_ptr<KSHealthDataModel> weak = weakAs<KSHealthDataModel>();
  fetchHealthCheckDataWithDataType(dataType, kFetchTypeLastest, pageSize, 1, std::nullopt, std::nullopt,
                                   [weak, finishedBlock, session = KSUserModel::currentSession()](
                                       const kit::OptError& error, const kit::Value& reply) {
                                     // When the session has changed or the model is gone, the
                                     // advice is left alone and the block still receives the
                                     // outcome of the query.
                                     if (!error && session) {
                                       if (auto self = weak.lock()) {
                                         auto advice = std::make_shared<KSAdviceModel>();
                                         // The level is the one field filled, and the new object
                                         // replaces the whole advice, so an earlier description
                                         // does not stay beside a newer level.
                                         advice->riskLevel =
                                             KSRecordText(kit::objectForKey(reply, "dataJson"), "level");
                                         self->adviceModel = std::move(advice);
                                       }
                                     }
                                     if (finishedBlock) finishedBlock(error);
                                   });
}

std::shared_ptr<KSAdviceModel> KSHealthDataModel::adviceOfRecord(const kit::Value& record) {
  auto advice = std::make_shared<KSAdviceModel>();
  advice->riskDescription = KSRecordText(record, "result");
  // Record objects name the level `riskLevel`, whereas the latest query's reply names it `level`.
  advice->riskLevel = KSRecordText(record, "riskLevel");
  return advice;
}

kit::Value KSHealthDataModel::adviceDescription() const {
  return adviceModel ? kit::Value(adviceModel->description()) : kit::Value();
}
