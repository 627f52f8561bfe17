#pragma once
// A controller whose view is a table, and which is that table's data source
// and delegate. Made in code it builds a table of its style filling the
// screen; made from a storyboard its scene's table (static sections
// included) becomes the view. The default data source and delegate bodies
// answer from the static sections, so a subclass overrides only what it
// changes, and cellForRowAtIndexPath of this class hands out a static cell
// even while its row is out of sight.
#include <memory>

#include "kit/controllers/view_controller.h"
#include "kit/views/table_view.h"

namespace kit {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
  ~TableViewController() override;

  TableViewStyle style() const { return style_; }
  // The table (loading the view first).
  TableViewPtr tableView();
  // Becomes the view; this controller becomes its data source and delegate.
  void setTableView(TableViewPtr table);

  void loadView() override;

 private:
  // As the platform's table screens do: the keyboard's overlap becomes
  // extra bottom inset and the edited field is scrolled into view above it;
  // when the keyboard goes, the table scrolls back within its content.
  void keyboardWillChangeFrame(const Rect& end);

  TableViewStyle style_;
  TableViewPtr table_;
  bool observesKeyboard_ = false;
  double keyboardInset_ = 0;
};

using TableViewControllerPtr = std::shared_ptr<TableViewController>;

}  // namespace kit
