/*
 * Gathers a member's saved answers from several parallel requests into one result, and uploads a
 * finished survey in a single request. A fetch clears the cache, sends one request per code and
 * lets the replies share a FetchRound; the last reply fills the cache and runs the caller's block.
 * Request closures keep the round and the block alive but hold the model weakly, so the block
 * still runs when the model is gone.
 */
#include "profile/KSCompleteProfileModel.h"

#include <mutex>

#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

namespace {

// What the requests of one fetch share until the last reply.
struct FetchRound {
  std::mutex lock;
  size_t expected = 0;
  size_t replies = 0;
  kit::OptError lastError;
  kit::Value answers = kit::Value::array();
};

}  // namespace

void KSCompleteProfileModel::fetchProfileWithQuestionId(const std::vector<std::string>& questionCodes,
                                                        FetchFinishedBlock finishedBlock) {
  fetchResuleCacheData_.reset();
  std::weak_ptr<KSCompleteProfileModel> weakSelf = sharedAs<KSCompleteProfileModel>();
  // With no codes no reply would ever complete the round, so the end is reached here, deferred so
  // that the block never runs inside the call.
  if (questionCodes.empty()) {
    kit::dispatchMain([weakSelf, finishedBlock = std::move(finishedBlock)] {
      if (auto self = weakSelf.lock()) self->fetchResuleCacheData_ = kit::Value::array();
      if (finishedBlock) finishedBlock(std::nullopt, kit::Value::array());
    });
    return;
  }
  auto round = std::make_shared<FetchRound>();
  // Set before the first request goes out, so that no early reply can make the round look
  // complete.
  round->expected = questionCodes.size();
  // Shared because each request's closure needs the block, while the caller's function can be
  // moved from once.
  auto finished = std::make_shared<FetchFinishedBlock>(std::move(finishedBlock));
  const std::string accountId = KSUserModel::text(KSUserModel::currentUser()->accountId);
  for (const auto& code : questionCodes) {
    KSNetController::sharedInstance()->postHttpsWithAPI(
        Api::QuestionnaireAnswers, kit::Value{{"accountId", accountId}, {"questionCode", code}},
        [round, finished, weakSelf, session = KSUserModel::currentSession()](const kit::Value& reply,
                                                                             const kit::OptError& error) {
          KS_ASSERT_MAIN_QUEUE();
          bool complete = false;
          {
            std::lock_guard guard(round->lock);
            ++round->replies;
            if (error) {
              round->lastError = error;
            } else if (const kit::Value* data = kit::find(reply, "dataJson"); data && data->is_array()) {
              for (const auto& record : *data) round->answers.push_back(record);
            }
            // Decided under the lock, so exactly one reply completes the round: with three codes
            // the counts 1 and 2 give false and 3 gives true. Failed replies count as well. The
            // lock is released before the block runs.
            complete = round->replies == round->expected;
          }
          if (!complete) return;
          // Another member's answers are not kept nor shown.
          if (!session) {
            // The cache stays as the start of the fetch left it, and the gathered answers are
            // dropped.
            if (*finished) (*finished)(kit::staleReplyError(), kit::Value::array());
            return;
          }
          if (auto self = weakSelf.lock()) self->fetchResuleCacheData_ = round->answers;
          // An error can come together with answers: if one of three requests fails, the other
          // two's records are still passed on and cached.
          if (*finished) (*finished)(round->lastError, round->answers);
        });
  }
}

void KSCompleteProfileModel::uploadUserAnswers(const kit::Value& answers, const kit::Value& questionIndexs,
                                               UploadFinishedBlock finishedBlock) {
  // A value that is not an array counts as empty.
  auto isEmpty = [](const kit::Value& list) { return !list.is_array() || list.empty(); };
  if (isEmpty(answers) || isEmpty(questionIndexs)) {
    // Runs the block before uploadUserAnswers returns, unlike the empty fetch, which waits for a
    // later turn.
    if (finishedBlock)
      finishedBlock(kit::Error::make(kKSProfileNoDataErrorDomain, kKSProfileEmptyUploadErrorCode,
                                     kKSProfileEmptyUploadErrorText));
    return;
  }
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::UploadQuestionnaireAnswers,
      kit::Value{{"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)},
                 {"dataJson", kit::jsonText(answers)},
                 {"questionJson", kit::jsonText(questionIndexs)}},
      [finishedBlock = std::move(finishedBlock)](const kit::Value&, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (finishedBlock) finishedBlock(error);
      });
}
