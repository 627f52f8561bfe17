#include "kit/controllers/table_view_controller.h"

namespace kit {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {
  bindOutlet("tableView", table_);
}

TableViewController::~TableViewController() = default;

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
}

}  // namespace kit
