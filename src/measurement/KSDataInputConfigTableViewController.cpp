/*
 * Shows a table of switches, one per measurement type, and saves their states in the user
 * defaults. Each row is a dictionary with a single entry whose key is "Type_" plus a number and
 * whose value is the switch state. The rows are loaded on first use through dataSource(), which
 * the table callbacks and the switch handler share. A flipped switch changes the rows in memory,
 * and viewWillDisappear writes the whole array back.
 */
#include "measurement/KSDataInputConfigTableViewController.h"

#include <cstdlib>
#include <map>

#include "core/KSDataHelper.h"
#include "kit/components/rich_text_label.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSDataInputConfigurationCell.h"
#include "ui/KSMainScreen.h"

namespace {

// Number 10 has no title, so a row of that type is still listed and can be switched, but shows an
// empty text.
const std::map<long, std::string>& titles() {
  static const std::map<long, std::string> t = {{0, "血压"}, {1, "心电"},   {2, "体温"},   {3, "血脂"},
                                                {4, "听力"}, {5, "视力"},   {6, "血糖"},   {7, "血氧"},
                                                {8, "三围"}, {9, "体成分"}, {11, "多功能"}};
  return t;
}

// The single entry of a row's dictionary.
const kit::Value* onlyEntry(const kit::Value& row, std::string* key = nullptr) {
  // The returned pointer refers into the row itself and must not be kept once the row is replaced.
  // Should a row hold several entries, the first in iteration order counts.
  if (!row.is_object() || row.empty()) return nullptr;
  auto it = row.begin();
  if (key) *key = it.key();
  return &it.value();
}

}  // namespace

std::shared_ptr<KSDataInputConfigTableViewController> KSDataInputConfigTableViewController::initWithStyle(
    kit::TableViewStyle style) {
  return std::make_shared<KSDataInputConfigTableViewController>(style);
}

// Null means not loaded yet. Anything but an array becomes an empty array, so callers can rely on
// rows and the load is not repeated. The reference is to the stored rows, which lets
// handleSwitchAtIndexPath change them in place.
kit::Value& KSDataInputConfigTableViewController::dataSource() {
  if (dataSource_.is_null()) {
    dataSource_ = KSDataHelper::sharedInstance()->manualDataInputConfigurations();
    if (!dataSource_.is_array()) dataSource_ = kit::Value::array();
  }
  return dataSource_;
}

const kit::ViewPtr& KSDataInputConfigTableViewController::tableHeaderView() {
  if (!tableHeaderView_) {
    const double width = KSMainScreen::width();
    auto header = std::make_shared<kit::View>(kit::Rect(0, 0, width, 110));
    header->setBackgroundColor(kit::Color::whiteColor());
    auto label = std::make_shared<kit::RichTextLabel>(header->bounds().insetBy(10, 10));
    label->setLineSpacing(8);
    label->setText(kHeaderMarkup);
    header->addSubview(label);
    auto line = std::make_shared<kit::View>(kit::Rect(0, 109, width, 1));
    line->setBackgroundColor(kit::Color::lightGrayColor());
    header->addSubview(line);
    tableHeaderView_ = header;
  }
  return tableHeaderView_;
}

void KSDataInputConfigTableViewController::loadView() {
  TableViewController::loadView();
  auto table = tableView();
  // The cell class must be registered before cellForRowAtIndexPath dequeues with this identifier,
  // and the base loadView has to run before the table is used.
  table->registerClass<KSDataInputConfigurationCell>(kCellIdentifier);
  table->setTableHeaderView(tableHeaderView());
}

void KSDataInputConfigTableViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  // The header starts under the navigation bar, not behind it.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  setTitle("数据录入方式");
}

void KSDataInputConfigTableViewController::viewWillDisappear(bool animated) {
  TableViewController::viewWillDisappear(animated);
  archiveDataSourceArray();
}

// Goes through dataSource(), so the rows are loaded first if nothing has asked for them yet.
void KSDataInputConfigTableViewController::archiveDataSourceArray() {
  auto defaults = kit::UserDefaults::standardUserDefaults();
  defaults->setObject(dataSource(), kUserDataInputConfigurationKey);
  defaults->synchronize();
}

// "Type_11" gives 11. An index outside the rows, a row without an entry or a key with another
// beginning gives no value, which callers must handle; a prefix without digits after it reads as
// 0.
std::optional<long> KSDataInputConfigTableViewController::typeAtIndexPath(const kit::IndexPath& indexPath) {
  const kit::Value& rows = dataSource();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows.size()) return std::nullopt;
  std::string key;
  if (!onlyEntry(rows[static_cast<size_t>(indexPath.row)], &key)) return std::nullopt;
  constexpr std::string_view prefix = "Type_";
  if (key.rfind(prefix, 0) != 0) return std::nullopt;
  // The number after the prefix, as an integer reading of text takes it.
  return std::strtol(key.c_str() + prefix.size(), nullptr, 10);
}

void KSDataInputConfigTableViewController::handleSwitchAtIndexPath(const kit::IndexPath& indexPath, bool on) {
  auto type = typeAtIndexPath(indexPath);
  if (!type) return;
  // A type was found, so the index is known to be in range. The whole row is rebuilt, which keeps
  // it at one entry and turns a numeric state into a boolean.
  dataSource()[static_cast<size_t>(indexPath.row)] = kit::Value::object({{"Type_" + std::to_string(*type), on}});
}

bool KSDataInputConfigTableViewController::cellStateForIndexPath(const kit::IndexPath& indexPath) {
  const kit::Value& rows = dataSource();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows.size()) return false;
  const kit::Value* value = onlyEntry(rows[static_cast<size_t>(indexPath.row)]);
  if (!value) return false;
  // A state may be stored as a boolean or as a number: true and 1 are on, false and 0 are off. Any
  // other kind, such as text, counts as off.
  if (value->is_boolean()) return value->get<bool>();
  return value->is_number() && value->get<double>() != 0;
}

std::optional<std::string> KSDataInputConfigTableViewController::cellTitleForIndexPath(
    const kit::IndexPath& indexPath) {
  auto type = typeAtIndexPath(indexPath);
  if (!type) return std::nullopt;
  auto it = titles().find(*type);
  if (it == titles().end()) return std::nullopt;
  return it->second;
}

long KSDataInputConfigTableViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

long KSDataInputConfigTableViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(dataSource().size());
}

std::shared_ptr<kit::TableViewCell> KSDataInputConfigTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSDataInputConfigurationCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  if (!cell) return nullptr;
  cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  cell->setIsCurrentOn(cellStateForIndexPath(indexPath));
  cell->textLabel()->setText(cellTitleForIndexPath(indexPath).value_or(""));
  std::weak_ptr<KSDataInputConfigTableViewController> weak = sharedAs<KSDataInputConfigTableViewController>();
  // The handler keeps its own copy of the index path, so it relies on rows staying in their order;
  // a reused cell gets a new handler here. The weak pointer keeps the cell from owning the
  // controller that shows it.
  cell->setDidSwitcherChanged([weak, indexPath](bool on) {
    if (auto self = weak.lock()) self->handleSwitchAtIndexPath(indexPath, on);
  });
  return cell;
}
