#pragma once
// Small utilities many subsystems share: current-time texts, bytes and their
// lowercase hexadecimal text, HTML fragments as plain text, and the stored
// data-input setting per health item type.
//
// Not here yet: the temperature result alert (nothing calls it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/bytes.h"
#include "kit/foundation/date.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSViewGuidePageControlModel;

inline constexpr const char* kUserDataInputConfigurationKey = "kUserDataInputConfigurationKey";

class KSDataHelper : public kit::Object {
 public:
  static std::shared_ptr<KSDataHelper> sharedInstance();

  // The stored array of single-entry dictionaries {"Type_<n>": bool}; when
  // nothing readable is stored, the default (types 0, 2, 6 and 9 on) is
  // stored and returned. An empty stored array stays empty.
  const kit::Value& manualDataInputConfigurations();
  void setManualDataInputConfigurations(kit::Value configurations) {
    manualDataInputConfigurations_ = std::move(configurations);
  }
  std::optional<std::string> appVersionString;
  // Made on first read and kept for the run.
  const std::shared_ptr<KSViewGuidePageControlModel>& guideControlModel();

  // Shows at once an alert with one button that only closes it.
  static void tipsAlertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                                 const std::string& cancelBtnTitle);

  static std::string fetchRightNowTimeStringWithFormat(std::string_view format);
  static std::string fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
  static std::string getFormattedStringFromData(const kit::Bytes& data);
  static kit::Bytes hexDataFromString(std::string_view text);
  static std::string filterHTMLLabelString(const std::optional<std::string>& text);
  static std::optional<kit::Date> fetchDateWithTimeString(std::string_view text);
  static int64_t getRandomIntegerFrom(int64_t from, int64_t to);

 private:
  kit::Value manualDataInputConfigurations_;
  std::shared_ptr<KSViewGuidePageControlModel> guideControlModel_;
};
