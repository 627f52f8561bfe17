#pragma once
// The service's written advice for one stored record (API 8): a risk
// description, a risk level and advice items, shown as HTML in the check and
// review screens and as plain text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The error first, then the reply (nothing after an error).
using KSAdviceFinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& reply)>;

class KSAdviceModel : public kit::Object {
 public:
  std::optional<std::string> riskDescription;  // reply `result`
  std::optional<std::string> riskLevel;        // reply `level`, or a record's `riskLevel`
  // Reply `contents`: items {"type": heading, "content": text}; null when absent.
  kit::Value adviceContentDict;

  // API 8 with `recordId` and `dataType`. On success the advice, if it still
  // exists, is filled from the reply; the block runs either way.
  void fetchHealthDataAdviceWithRecordId(const std::string& recordId, const std::string& dataType,
                                         KSAdviceFinishedBlock finishedBlock);
  // From a whole API 8 reply (the envelope): `result`, `level` and `contents`
  // of its dataJson; missing keys clear the fields. Texts built earlier stay.
  void setValuesForKeysWithDictionary(const kit::Value& reply);
  static std::shared_ptr<KSAdviceModel> allocWithNetDict(const kit::Value& reply);

  // Built on first read and kept once not empty. Texts from the server are
  // escaped, so only the fragment's own tags are markup.
  const std::string& adviceHTMLString();
  const std::string& adviceString();
  // 1 low, 2 medium, 3 high, 4 super high, 0 unknown or not assessed, -1 any
  // other word; letter case is ignored.
  int64_t riskNumerical() const;

  kit::Value convertToDictionary() const;
  std::string description() const { return kit::jsonText(convertToDictionary()); }

 private:
  std::string adviceHTMLString_;
  std::string adviceString_;
};
