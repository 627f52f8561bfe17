#pragma once
// Small utilities many subsystems share: current-time texts, bytes and their
// lowercase hexadecimal text, HTML fragments as plain text, and the stored
// data-input setting per health item type.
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
namespace kit {
class View;
class ViewController;
}  // namespace kit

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
  // An alert about a submitted temperature result ("level", "analysisResult",
  // "advices"): "继续记录" closes it, "返回上一层" takes the screen's
  // navigation back one screen. Nothing calls it.
  static void showAlertViewForHealthJournalPostResult(
      const kit::Value& result, const std::shared_ptr<kit::ViewController>& currentViewController);
  // Prints the view tree to standard output, depth first: per view, a tab per
  // level, its class name, ":" and its frame. A debugging aid; nothing calls it.
  static void printfAllLayerForView(const std::shared_ptr<kit::View>& view);

 private:
  kit::Value manualDataInputConfigurations_;
  std::shared_ptr<KSViewGuidePageControlModel> guideControlModel_;
};
