#pragma once
// Block-based alerts: the caller's result block travels with the alert and
// is called once, with the tapped button's index, by the one shared
// SimplifyAlertView that is every such alert's delegate.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/alert_view.h"
#include "kit/foundation/value.h"

using AlertViewResultBlock = std::function<void(long buttonIndex)>;

// The alert's result block, kept by the alert itself.
namespace UIAlertViewExtraVariable {
inline constexpr const char* kAlertViewNewPropertyKey = "kAlertViewNewPropertyKey";
void setResultBlock(kit::AlertView& alert, AlertViewResultBlock block);
AlertViewResultBlock resultBlock(const kit::AlertView& alert);
}  // namespace UIAlertViewExtraVariable

class SimplifyAlertView : public kit::Object, public kit::AlertViewDelegate {
 public:
  static std::shared_ptr<SimplifyAlertView> shared();

  // Shows an alert: the cancel button (when given) is index 0, the other
  // titles follow in order. The other titles end at the first null; values
  // that are not texts are left out.
  static void alertWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                             AlertViewResultBlock operationResult, std::optional<std::string> cancelButtonTitle,
                             const std::vector<kit::Value>& otherButtonTitles);
  // The instance form: one other title only (index 1 after a cancel button).
  void alertWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                      AlertViewResultBlock operationResult, std::optional<std::string> cancelButtonTitle,
                      std::optional<std::string> otherButtonTitle);

  void alertViewClickedButtonAtIndex(kit::AlertView& alert, long buttonIndex) override;
};

// The texts of a nil-ended title list: up to the first null, texts only.
std::vector<std::string> collectButtonTitles(const std::vector<kit::Value>& titles);
