#pragma once
// "数据录入方式": per health item, instrument first (switch on) or manual
// entry only (off). The rows follow the stored setting's order; changes
// stay here until the screen disappears, when the whole setting is written
// back. Check screens made afterwards read it.
#include <memory>
#include <optional>
#include <string>

#include "kit/controllers/table_view_controller.h"
#include "kit/foundation/value.h"

class KSDataInputConfigTableViewController : public kit::TableViewController {
 public:
  static constexpr const char* kCellIdentifier = "kDataInputCellIdentifierKey";
  static constexpr const char* kHeaderMarkup =
      "<font size=16 color='#4f4f4f'>切换各项健康数据录入方式——\n"
      "</font><font size=14 color='#6f6f6f'>关闭：仅使用手动录入数据。\n"
      "打开：优先使用<font color='#4f4f4f'>蓝牙</font>设备录入数据，当蓝牙设备不可用时也可以手动录入。</font>";

  static std::shared_ptr<KSDataInputConfigTableViewController> initWithStyle(
      kit::TableViewStyle style = kit::TableViewStyle::Plain);
  explicit KSDataInputConfigTableViewController(kit::TableViewStyle style = kit::TableViewStyle::Plain)
      : TableViewController(style) {}

  // The stored setting as first read; one row per entry.
  kit::Value& dataSource();
  const kit::ViewPtr& tableHeaderView();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  void archiveDataSourceArray();
  void handleSwitchAtIndexPath(const kit::IndexPath& indexPath, bool on);
  bool cellStateForIndexPath(const kit::IndexPath& indexPath);
  std::optional<std::string> cellTitleForIndexPath(const kit::IndexPath& indexPath);

  long numberOfSectionsInTableView(kit::TableView& table) override;
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;

 private:
  // The item type of a row's key ("Type_<n>"), if it has one.
  std::optional<long> typeAtIndexPath(const kit::IndexPath& indexPath);

  kit::Value dataSource_;
  kit::ViewPtr tableHeaderView_;
};
