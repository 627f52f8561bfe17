#include "kit/controllers/table_view_controller.h"

#include <algorithm>

#include "kit/foundation/notification_center.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_input.h"
#include "kit/views/window.h"

namespace kit {

TableViewController::TableViewController(TableViewStyle style) : style_(style) { bindOutlet("tableView", table_); }

TableViewController::~TableViewController() {
  if (observesKeyboard_) NotificationCenter::defaultCenter()->removeObserver(this);
}

TableViewPtr TableViewController::tableView() {
  loadViewIfNeeded();
  return table_;
}

void TableViewController::setTableView(TableViewPtr table) {
  table_ = std::move(table);
  if (!table_) return;
  setView(table_);
  auto self = sharedAs<TableViewController>();
  table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
}

void TableViewController::loadView() {
  if (storyboard() || !nibName().empty()) ViewController::loadView();
  // A scene or nib whose root view is the table, or one with a "tableView"
  // outlet inside; else the view is a table of our own.
  if (auto table = std::dynamic_pointer_cast<TableView>(viewIfLoaded())) {
    setTableView(table);
  } else if (table_ && viewIfLoaded()) {
    auto self = sharedAs<TableViewController>();
    table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  } else {
    setTableView(std::make_shared<TableView>(Screen::mainScreen()->bounds(), style_));
  }
  if (!observesKeyboard_) {
    observesKeyboard_ = true;
    std::weak_ptr<TableViewController> weak = sharedAs<TableViewController>();
    NotificationCenter::defaultCenter()->addObserver(
        this, KeyboardWillChangeFrameNotification, nullptr, [weak](const Notification& note) {
          const Value* end = find(note.userInfo, KeyboardFrameEndUserInfoKey);
          if (auto self = weak.lock(); self && end) self->keyboardWillChangeFrame(rectFromValue(*end));
        });
  }
}

void TableViewController::keyboardWillChangeFrame(const Rect& end) {
  if (!table_) return;
  auto window = table_->window();
  if (!window) return;
  // The part of the table the keyboard will cover, in window coordinates.
  const Rect shown = table_->convertRectToView(table_->bounds(), nullptr);
  const double overlap = std::max(0.0, shown.maxY() - std::max(end.y(), shown.y()));
  EdgeInsets inset = table_->contentInset();
  inset.bottom += overlap - keyboardInset_;
  const bool shrinks = overlap < keyboardInset_;
  keyboardInset_ = overlap;
  table_->setContentInset(inset);
  // A keyboard that goes leaves no room to have scrolled into: the table
  // comes back as far as its content allows, as the fields were before.
  if (shrinks) {
    const Point offset = table_->contentOffset();
    const double bottom = table_->maximumContentOffset().y;
    if (offset.y > bottom) table_->setContentOffset({offset.x, bottom}, true);
  }
  if (overlap <= 0) return;
  TextInput* input = Keyboard::shared()->currentInput();
  if (!input) return;
  View& field = input->inputOwnerView();
  if (!field.isDescendantOfView(table_.get())) return;
  // The row holding the field, or the field itself outside a row.
  const View* shownPart = &field;
  for (const View* v = &field; v && v != table_.get(); v = v->superview().get())
    if (dynamic_cast<const TableViewCell*>(v)) shownPart = v;
  table_->scrollRectToVisible(shownPart->convertRectToView(shownPart->bounds(), table_.get()), true);
}

}  // namespace kit
