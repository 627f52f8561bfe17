#include "ui/KSInputField.h"

#include "kit/views/text_input.h"
#include "ui/KSMainScreen.h"

namespace KSInputField {

bool refuseEditMenu() {
  auto menu = kit::MenuController::sharedMenuController();
  if (menu && menu->isMenuVisible()) menu->setMenuVisible(false);
  return false;
}

kit::ToolbarPtr doneToolbar(kit::BarButtonItem::Action done) {
  auto bar = std::make_shared<kit::Toolbar>(kit::Rect(0, 0, KSMainScreen::width(), 40));
  auto space = kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::FlexibleSpace);
  auto finish = kit::BarButtonItem::itemWithTitle("完成", kit::BarButtonItemStyle::Done, std::move(done));
  // The pickers' own dark green: the items' white tint from the global
  // appearance would vanish on the toolbar's white.
  finish->setTintColor(kit::Color::rgba(0, 83 / 255.0, 2 / 255.0, 1));
  bar->setItems({space, finish});
  return bar;
}

}  // namespace KSInputField
