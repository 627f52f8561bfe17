/*
 * Builds an action sheet from button titles, ties a result block to it and hands it to the
 * caller's showing block. One shared SimplifyActionSheet is the delegate of the sheets made here
 * and holds no state of its own: the block is stored on its sheet, so several sheets do not mix. A
 * tap comes back through actionSheetClickedButtonAtIndex, which finds the block there and calls
 * it.
 */
#include "ui/SimplifyActionSheet.h"

#include "kit/foundation/shared.h"
#include "ui/SimplifyAlertView.h"

namespace UIActionSheetSimplifyExtraVariable {

void setResultBlock(kit::ActionSheet& sheet, ActionSheetResultBlock block) {
  sheet.setAssociatedObject(kActionSheetNewPropertyBlockKey,
                            block ? std::make_shared<ActionSheetResultBlock>(std::move(block)) : nullptr);
}

// A sheet without a stored block yields an empty function, which the caller can test. The cast is
// unchecked, so only this type may be stored under the key.
ActionSheetResultBlock resultBlock(const kit::ActionSheet& sheet) {
  auto stored =
      std::static_pointer_cast<ActionSheetResultBlock>(sheet.associatedObject(kActionSheetNewPropertyBlockKey));
  return stored ? *stored : ActionSheetResultBlock{};
}

}  // namespace UIActionSheetSimplifyExtraVariable

std::shared_ptr<SimplifyActionSheet> SimplifyActionSheet::shared() {
  return kit::SharedInstance<SimplifyActionSheet>::get();
}

void SimplifyActionSheet::actionSheetWithTitle(std::optional<std::string> title,
                                               const std::vector<std::string>& buttonTitles,
                                               const ActionSheetShowingBlock& showingStyle,
                                               ActionSheetResultBlock operationResult, long destructiveButtonIndex,
                                               long cancelButtonIndex) {
  auto sheet = std::make_shared<kit::ActionSheet>(std::move(title), shared());
  for (auto& t : buttonTitles) sheet->addButtonWithTitle(t);
  sheet->setDestructiveButtonIndex(destructiveButtonIndex);
  sheet->setCancelButtonIndex(cancelButtonIndex);
  UIActionSheetSimplifyExtraVariable::setResultBlock(*sheet, std::move(operationResult));
  if (showingStyle) showingStyle(sheet);
}

void SimplifyActionSheet::actionSheetWithTitle(std::optional<std::string> title,
                                               std::optional<std::string> cancelButtonTitle,
                                               const ActionSheetShowingBlock& showingStyle,
                                               ActionSheetResultBlock operationResult,
                                               std::optional<std::string> destructiveButtonTitle,
                                               const std::vector<kit::Value>& otherButtonTitles) {
  // With the titles Cancel, Delete as the destructive one, and A and B as others, A has index 2,
  // since the two special buttons come first.
  auto sheet =
      std::make_shared<kit::ActionSheet>(std::move(title), shared(), std::move(cancelButtonTitle),
                                         std::move(destructiveButtonTitle), collectButtonTitles(otherButtonTitles));
  UIActionSheetSimplifyExtraVariable::setResultBlock(*sheet, std::move(operationResult));
  if (showingStyle) showingStyle(sheet);
}

void SimplifyActionSheet::actionSheetClickedButtonAtIndex(kit::ActionSheet& sheet, long buttonIndex) {
  auto block = UIActionSheetSimplifyExtraVariable::resultBlock(sheet);
  if (!block) return;
  // The local block is a copy and outlives this removal. Removing it before the call makes it run
  // once and lets it set another on the same sheet.
  UIActionSheetSimplifyExtraVariable::setResultBlock(sheet, nullptr);
  // An index without a title reports an empty text.
  block(buttonIndex, sheet.buttonTitleAtIndex(buttonIndex).value_or(""));
}
