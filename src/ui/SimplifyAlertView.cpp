/*
 * Builds an alert, stores the caller's result block on it and shows it at once. One shared
 * SimplifyAlertView is the delegate of the alerts made here; since each block is stored on its own
 * alert, several alerts do not mix. A click comes back through alertViewClickedButtonAtIndex,
 * which calls the block with the button's index. The collector of button titles also serves the
 * action sheets.
 */
#include "ui/SimplifyAlertView.h"

#include "kit/foundation/shared.h"

namespace UIAlertViewExtraVariable {

// An empty block removes the stored one, which is how a click takes its block off the alert.
void setResultBlock(kit::AlertView& alert, AlertViewResultBlock block) {
  alert.setAssociatedObject(kAlertViewNewPropertyKey,
                            block ? std::make_shared<AlertViewResultBlock>(std::move(block)) : nullptr);
}

AlertViewResultBlock resultBlock(const kit::AlertView& alert) {
  auto stored = std::static_pointer_cast<AlertViewResultBlock>(alert.associatedObject(kAlertViewNewPropertyKey));
  return stored ? *stored : AlertViewResultBlock{};
}

}  // namespace UIAlertViewExtraVariable

// The first null ends the list, and a value that is not text is skipped without leaving a gap:
// "A", 5, "B", null, "C" gives "A" and "B".
std::vector<std::string> collectButtonTitles(const std::vector<kit::Value>& titles) {
  std::vector<std::string> out;
  for (auto& t : titles) {
    if (t.is_null()) break;
    if (t.is_string()) out.push_back(t.get<std::string>());
  }
  return out;
}

std::shared_ptr<SimplifyAlertView> SimplifyAlertView::shared() { return kit::SharedInstance<SimplifyAlertView>::get(); }

void SimplifyAlertView::alertWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                       AlertViewResultBlock operationResult,
                                       std::optional<std::string> cancelButtonTitle,
                                       const std::vector<kit::Value>& otherButtonTitles) {
  auto delegate = shared();
  auto titles = collectButtonTitles(otherButtonTitles);
  auto alert =
      std::make_shared<kit::AlertView>(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle));
  for (auto& t : titles) alert->addButtonWithTitle(t);
  // Has to come before show(), so that a click finds its block.
  UIAlertViewExtraVariable::setResultBlock(*alert, std::move(operationResult));
  alert->setDelegate(delegate);
  alert->show();
}

void SimplifyAlertView::alertWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                       AlertViewResultBlock operationResult,
                                       std::optional<std::string> cancelButtonTitle,
                                       std::optional<std::string> otherButtonTitle) {
  auto delegate = shared();
  std::vector<std::string> others;
  // Without this title the list stays empty, and only the cancel title can give the alert a
  // button.
  if (otherButtonTitle) others.push_back(std::move(*otherButtonTitle));
  auto alert = std::make_shared<kit::AlertView>(std::move(title), std::move(message), delegate,
                                                std::move(cancelButtonTitle), std::move(others));
  UIAlertViewExtraVariable::setResultBlock(*alert, std::move(operationResult));
  alert->setDelegate(delegate);
  alert->show();
}

// A click on an alert without a block, or a second click after the block has run and set no new
// one, does nothing.
void SimplifyAlertView::alertViewClickedButtonAtIndex(kit::AlertView& alert, long buttonIndex) {
  auto block = UIAlertViewExtraVariable::resultBlock(alert);
  if (!block) return;
  // Detached before the call, so a block that sets a new one keeps it.
  UIAlertViewExtraVariable::setResultBlock(alert, nullptr);
  block(buttonIndex);
}
