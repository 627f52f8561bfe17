#pragma once
// Reading and tapping the alert or action sheet in front, as a user would.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/alert_view.h"

namespace kstest {

// The alert or sheet in front, if any.
std::shared_ptr<kit::AlertPanel> visibleAlertPanel();
std::shared_ptr<kit::AlertView> visibleAlert();
std::shared_ptr<kit::ActionSheet> visibleActionSheet();
// How many alerts and sheets are open (the front one and those behind it).
size_t openAlertCount();

// Texts of the panel in front (nullopt when there is none, or it has none).
std::optional<std::string> alertTitle();
std::optional<std::string> alertMessage();
// Button titles in index order.
std::vector<std::string> alertButtonTitles();

// Taps the front panel's button with the title through the window, then
// lets the closing fade run on the virtual clock. False when no visible
// button has that title.
bool tapAlertButton(const std::string& title);

// The front alert's text field at the index (nullptr when it has none there).
std::shared_ptr<kit::TextField> alertTextField(long index);
// Taps that field and types `text` as the keyboard would. Fails the test
// (and returns false) when the front alert has no such field.
bool typeIntoAlert(long index, const std::string& text);

}  // namespace kstest
