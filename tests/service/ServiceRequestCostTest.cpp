// What a request costs the service grows with what it holds only as far as
// the limits let it: a list a request sends is refused past its limit and
// its repeats are folded, and the store's one writer runs a few statements
// for it, so a member's save waits behind little, whatever holds the writer.
// Work is counted in the writer's statements and rows, never in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "service/Store.h"
#include "service/service_test.h"

namespace {

using kit::Value;

class ServiceRequestCostTest : public kstest::ServiceTest {
 protected:
  static Value repeated(const Value& item, size_t times) {
    Value list = Value::array();
    for (size_t i = 0; i < times; ++i) list.push_back(item);
    return list;
  }
  static std::string joined(const std::string& item, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += (i ? "," : "") + item;
    return text;
  }
  // Answers of L1 after codes that name L2 but last: the worst place to search.
  Value answers(size_t answers, size_t codes) {
    Value codeList = repeated("L2", codes - 1);
    codeList.push_back("L1");
    return {{"accountId", demoMemberId()},
            {"dataJson", kit::jsonText(repeated(Value{{"optionCode", "L1_1"}, {"answer", "x"}}, answers))},
            {"questionJson", kit::jsonText(codeList)}};
  }
  Value subscriptions(size_t ids) { return {{"accountId", demoMemberId()}, {"senseIds", joined(tile(), ids)}}; }
  Value specialties(size_t items) {
    return {{"orgCode", "KESTOVA"},
            {"dataJson", R"({"pageSize":10,"currentPage":1})"},
            {"queryJson", kit::jsonText(Value{{"specialties", joined("内分泌科", items)}})}};
  }
  std::string tile() { return kit::stringValue(storedRows("SELECT MIN(id) AS id FROM tiles")[0]["id"]); }
  service::Store::Work work() { return peer().store().writerWork(); }
};

// Each list a request sends, past its limit and at it with one item
// repeated: refused before the writer sees it, or folded to a few
// statements and the rows it keeps.
TEST_F(ServiceRequestCostTest, ListsAreRefusedPastTheirLimitAndTheirRepeatsFolded) {
  const size_t answerLimit = harness().settings.maxAnswers, tileLimit = harness().settings.maxSubscribedTiles,
               specialtyLimit = harness().settings.maxSpecialtiesAsked;
  const struct {
    const char* name;
    Api api;
    std::function<Value()> fields;
    std::string code;
    uint64_t statements, rows;  // at most, in the writer
  } cases[] = {
      {"100,000 answers over 60,000 repeated codes", Api::UploadQuestionnaireAnswers,
       [&] { return answers(100000, 60000); }, "1001", 0, 0},
      {"answers and codes one past the limit", Api::UploadQuestionnaireAnswers,
       [&] { return answers(answerLimit + 1, answerLimit + 1); }, "1001", 0, 0},
      // Begin, one delete, an insert per answer, commit.
      {"answers to the limit, one code repeated as often", Api::UploadQuestionnaireAnswers,
       [&] { return answers(answerLimit, answerLimit); }, "0", answerLimit + 3, 2 * answerLimit},
      {"100,000 ids of one tile", Api::SaveSubscriptions, [&] { return subscriptions(100000); }, "1001", 0, 0},
      {"ids one past the limit", Api::SaveSubscriptions, [&] { return subscriptions(tileLimit + 1); }, "1001", 0, 0},
      // Begin, delete, insert, commit; the tiles subscribed before and the one now.
      {"ids to the limit, all one tile", Api::SaveSubscriptions, [&] { return subscriptions(tileLimit); }, "0", 4, 64},
      {"100,000 specialties", Api::DoctorList, [&] { return specialties(100000); }, "1001", 0, 0},
      {"specialties to the limit, all one", Api::DoctorList, [&] { return specialties(specialtyLimit); }, "0", 0, 0},
  };
  for (const auto& c : cases) {
    const Value fields = c.fields();
    const service::Store::Work before = work();
    EXPECT_EQ(codeFrom("127.0.0.1", c.api, fields), c.code) << c.name;
    const service::Store::Work after = work();
    EXPECT_LE(after.statements - before.statements, c.statements) << c.name;
    EXPECT_LE(after.rows - before.rows, c.rows) << c.name;
  }
  // What was kept: each answer once in its order, one tile.
  const auto kept = storedRows("SELECT position FROM answers WHERE question_code = 'L1' ORDER BY position");
  ASSERT_EQ(kept.size(), answerLimit);
  EXPECT_EQ(kept.back()["position"], static_cast<int64_t>(answerLimit - 1));
  const auto tiles = storedRows("SELECT tile_id FROM subscriptions WHERE account_id = ?", {std::stoll(demoMemberId())});
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(kit::stringValue(tiles[0]["tile_id"]), tile());
}

// The writer is held by a block of the test while a long list and another
// member's save queue behind it; once it is let go, the save is answered
// after the writer has done a few statements and the list's folded work,
// not a statement or two per item sent.
TEST_F(ServiceRequestCostTest, AMembersSaveWaitsBehindLittleWorkWhateverListIsWrittenBeforeIt) {
  registerAndSignIn("13912349001");
  const std::string other = kit::stringValue(storedRows("SELECT id FROM members WHERE phone = '13912349001'")[0]["id"]);
  const size_t answerLimit = harness().settings.maxAnswers, tileLimit = harness().settings.maxSubscribedTiles;
  const struct {
    const char* name;
    Api api;
    std::function<Value()> fields;
    std::string code;
    uint64_t statements;  // the writer's, from its release to the save's answer
  } cases[] = {
      {"ids to the limit, all one tile", Api::SaveSubscriptions, [&] { return subscriptions(tileLimit); }, "0", 16},
      {"100,000 ids of one tile", Api::SaveSubscriptions, [&] { return subscriptions(100000); }, "1001", 16},
      {"answers to the limit, one code repeated as often", Api::UploadQuestionnaireAnswers,
       [&] { return answers(answerLimit, answerLimit); }, "0", answerLimit + 16},
  };
  int n = 0;
  for (const auto& c : cases) {
    const Value fields = c.fields();
    // The test's block holds the writer until it is let go; every thread is
    // let go and joined on the way out, a failed assertion's too.
    struct Held {
      std::mutex mutex;
      std::condition_variable changed;
      bool holding = false, released = false;
      std::thread holder, list, save;
      void release() {
        {
          std::lock_guard lock(mutex);
          released = true;
        }
        changed.notify_all();
      }
      ~Held() {
        release();
        for (std::thread* t : {&save, &list, &holder})
          if (t->joinable()) t->join();
      }
    } held;
    held.holder = std::thread([&] {
      peer().store().write([&](service::Sql&) {
        std::unique_lock lock(held.mutex);
        held.holding = true;
        held.changed.notify_all();
        held.changed.wait(lock, [&] { return held.released; });
      });
    });
    {
      std::unique_lock lock(held.mutex);
      ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(60), [&] { return held.holding; })) << c.name;
    }
    std::atomic<bool> listAnswered{false};
    std::string listCode, saveCode;
    held.list = std::thread([&] {
      listCode = codeFrom("127.0.0.2", c.api, fields);
      listAnswered = true;
    });
    // Queued behind the test's block, or refused before it reached the writer.
    ASSERT_TRUE(waitFor([&] { return peer().store().waiting() == 1 || listAnswered; })) << c.name;
    const size_t queued = peer().store().waiting();
    char time[32];
    std::snprintf(time, sizeof time, "2015-01-02 08:%02d:00", n++);
    const Value record{{"temperature", "36.6"}, {"temperatureUnit", "℃"}, {"createTime", time}};
    held.save = std::thread([&] {
      saveCode = codeFrom("127.0.0.3", Api::SaveRecord,
                          {{"accountId", other}, {"dataType", "tw"}, {"dataJson", kit::jsonText(record)}});
    });
    ASSERT_TRUE(waitFor([&] { return peer().store().waiting() == queued + 1; })) << c.name;
    const service::Store::Work before = work();
    held.release();
    held.save.join();
    const service::Store::Work after = work();
    held.list.join();
    EXPECT_EQ(saveCode, "0") << c.name;
    EXPECT_EQ(listCode, c.code) << c.name;
    EXPECT_LE(after.statements - before.statements, c.statements) << c.name;
  }
}

}  // namespace
