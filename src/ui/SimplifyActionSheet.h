#pragma once
// Block-based action sheets: the result block (index and title of the tapped
// button) travels with the sheet and is called once by the one shared
// SimplifyActionSheet; the caller presents the sheet in its showing block.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/alert_view.h"
#include "kit/foundation/value.h"

using ActionSheetResultBlock = std::function<void(long buttonIndex, const std::string& buttonTitle)>;
using ActionSheetShowingBlock = std::function<void(const std::shared_ptr<kit::ActionSheet>& sheet)>;

namespace UIActionSheetSimplifyExtraVariable {
inline constexpr const char* kActionSheetNewPropertyBlockKey = "kActionSheetNewPropertyBlockKey";
void setResultBlock(kit::ActionSheet& sheet, ActionSheetResultBlock block);
ActionSheetResultBlock resultBlock(const kit::ActionSheet& sheet);
}  // namespace UIActionSheetSimplifyExtraVariable

class SimplifyActionSheet : public kit::Object, public kit::ActionSheetDelegate {
 public:
  static std::shared_ptr<SimplifyActionSheet> shared();

  // Every button from the array, its index its position; destructive -1
  // marks none.
  static void actionSheetWithTitle(std::optional<std::string> title, const std::vector<std::string>& buttonTitles,
                                   const ActionSheetShowingBlock& showingStyle, ActionSheetResultBlock operationResult,
                                   long destructiveButtonIndex, long cancelButtonIndex);
  // From titles: destructive, then cancel, then the other titles (ended by
  // the first null, texts only) are numbered in that order.
  static void actionSheetWithTitle(std::optional<std::string> title, std::optional<std::string> cancelButtonTitle,
                                   const ActionSheetShowingBlock& showingStyle, ActionSheetResultBlock operationResult,
                                   std::optional<std::string> destructiveButtonTitle,
                                   const std::vector<kit::Value>& otherButtonTitles);

  void actionSheetClickedButtonAtIndex(kit::ActionSheet& sheet, long buttonIndex) override;
};
