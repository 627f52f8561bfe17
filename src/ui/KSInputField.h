#pragma once
// What the picker and menu-less text fields share: refusing the edit menu
// and the toolbar with a "完成" button above a picker.
#include <memory>

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/toolbar.h"

namespace KSInputField {

// Hides the shared edit menu if it shows and refuses every edit action, so
// no copy, paste or select menu appears.
bool refuseEditMenu();

// A bar of the screen's width and 40 high: a flexible space and a "完成"
// button in the done style, tinted the pickers' dark green, that runs `done`.
kit::ToolbarPtr doneToolbar(kit::BarButtonItem::Action done);

}  // namespace KSInputField
