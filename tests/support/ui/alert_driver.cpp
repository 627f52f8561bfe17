/*
 * Finds the front alert or sheet, reads its texts and works it with taps and typing. Everything
 * starts from visibleAlertPanel, and the typed variants cast its result, so an action sheet in
 * front hides an alert behind it from visibleAlert. Nothing is cached: each call looks at the
 * panels open at that moment.
 */
#include "alert_driver.h"

#include <gtest/gtest.h>

#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "ui_driver.h"

namespace kstest {

std::shared_ptr<kit::AlertPanel> visibleAlertPanel() {
  auto panels = kit::AlertPanel::visiblePanels();
  // The last panel of the list counts as the front one.
  return panels.empty() ? nullptr : panels.back();
}

std::shared_ptr<kit::AlertView> visibleAlert() {
  return std::dynamic_pointer_cast<kit::AlertView>(visibleAlertPanel());
}

std::shared_ptr<kit::ActionSheet> visibleActionSheet() {
  return std::dynamic_pointer_cast<kit::ActionSheet>(visibleAlertPanel());
}

size_t openAlertCount() { return kit::AlertPanel::visiblePanels().size(); }

std::optional<std::string> alertTitle() {
  auto p = visibleAlertPanel();
  return p ? p->title() : std::nullopt;
}

std::optional<std::string> alertMessage() {
  auto a = visibleAlert();
  return a ? a->message() : std::nullopt;
}

std::vector<std::string> alertButtonTitles() {
  std::vector<std::string> out;
  if (auto p = visibleAlertPanel())
    for (long i = 0; i < p->numberOfButtons(); ++i) out.push_back(*p->buttonTitleAtIndex(i));
  return out;
}

bool tapAlertButton(const std::string& title) {
  auto panel = visibleAlertPanel();
  if (!panel) return false;
  auto window = panel->window();
  if (!window) return false;
  // Layout has to run first, or the button's bounds could be out of date and the tap would miss.
  window->layoutIfNeeded();
  for (long i = 0; i < panel->numberOfButtons(); ++i) {
    if (panel->buttonTitleAtIndex(i) != title) continue;
    auto button = panel->buttonAtIndex(i);
    // A button that isn't in a window can't be tapped, so the search goes on to a later one with
    // the same title.
    if (!button || !button->window()) continue;
    kit::Rect b = button->bounds();
    window->tapAt(button->convertPointToWindow({b.midX(), b.midY()}));
    // The extra 0.05 takes the virtual clock just past the end of the closing fade.
    kit::RunLoop::main().fastForwardBy(kit::AlertPanel::kDismissDuration + 0.05);
    return true;
  }
  return false;
}

std::shared_ptr<kit::TextField> alertTextField(long index) {
  auto alert = visibleAlert();
  return alert ? alert->textFieldAtIndex(index) : nullptr;
}

bool typeIntoAlert(long index, const std::string& text) {
  auto field = alertTextField(index);
  if (!field || !field->window()) {
    ADD_FAILURE() << "the front alert has no text field " << index;
    return false;
  }
  return UIDriver(field->window()).typeText(field, text);
}

}  // namespace kstest
