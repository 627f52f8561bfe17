#pragma once
// The health profile's answers live on the server only. This model fetches
// the member's saved answers of some questions (API 21, one request per
// question, all at once) and uploads a finished survey (API 22). An answer
// record is {"optionCode": text, "answer": text}.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The two entries of a page's answer-result dictionary: its answer records
// and the display numbers of its questions not answered completely.
inline constexpr const char* kUploadQuestionIndexsKey = "kUploadQuestionIndexsKey";
inline constexpr const char* kErrorQuestionIndexsKey = "kErrorQuestionIndexsKey";

inline constexpr const char* kKSProfileNoDataErrorDomain = "NODATA";
// The member chose to go back and complete the survey.
inline constexpr long kKSProfileGoBackErrorCode = 10086;
inline constexpr long kKSProfileEmptyUploadErrorCode = 10;
inline constexpr const char* kKSProfileEmptyUploadErrorText = "不能提交空数据";

class KSCompleteProfileModel : public kit::Object {
 public:
  // The last error of the requests (a later one replaces an earlier one)
  // and every answer gathered, in the order the replies arrived.
  using FetchFinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& answers)>;
  using UploadFinishedBlock = std::function<void(const kit::OptError& error)>;

  // Lower-case question codes ("l1", "p10"). Returns at once; the block runs
  // once, on the main queue, after the last reply, also when the model is
  // gone by then. No codes: nothing is sent and the block gets no error and
  // an empty array on a later turn.
  void fetchProfileWithQuestionId(const std::vector<std::string>& questionCodes, FetchFinishedBlock finishedBlock);
  // Answer records and the upper-case question codes the upload covers.
  // Either empty: "NODATA" 10 "不能提交空数据" at once, nothing sent.
  void uploadUserAnswers(const kit::Value& answers, const kit::Value& questionIndexs,
                         UploadFinishedBlock finishedBlock);

  // The answers of the last fetch that completed; nothing while a fetch
  // runs and before the first one completes.
  const std::optional<kit::Value>& fetchResuleCacheData() const { return fetchResuleCacheData_; }
  void setFetchResuleCacheData(std::optional<kit::Value> data) { fetchResuleCacheData_ = std::move(data); }

 private:
  std::optional<kit::Value> fetchResuleCacheData_;
};
