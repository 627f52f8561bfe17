/*
 * Shows a drop-down list with a fixed first row for no filter and one row for each entry of
 * dataSource, and reports a tap through finishedPickBlock. The owner refills dataSource before an
 * opening and then calls didMoveToParentViewController, which sizes the table, fits the frame
 * picture round it and reloads the rows. The list neither hides itself nor remembers the choice;
 * both are left to the block.
 */
#include "content/KSDoctorFilterViewController.h"

#include "kit/graphics/image.h"

namespace {
constexpr const char* kCellIdentifierKey = "kCellIdentifierKey";
constexpr const char* kAllDoctors = "全部医师";
}  // namespace

const std::shared_ptr<kit::ImageView>& KSDoctorFilterViewController::bgImageView() {
  if (!bgImageView_) {
    auto frame = kit::Image::imageNamed("doctor_filter_bg");
    bgImageView_ = std::make_shared<kit::ImageView>(kit::Rect{});
    if (frame) bgImageView_->setImage(frame->resizableImageWithCapInsets({10, 3, 3, 33}));
  }
  return bgImageView_;
}

const std::shared_ptr<kit::TableView>& KSDoctorFilterViewController::mainTableView() {
  if (!mainTableView_) {
    mainTableView_ = std::make_shared<kit::TableView>(kit::Rect{}, kit::TableViewStyle::Plain);
    mainTableView_->setDelegate(std::dynamic_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    mainTableView_->setDataSource(std::dynamic_pointer_cast<kit::TableViewDataSource>(shared_from_this()));
    mainTableView_->setOpaque(true);
    mainTableView_->setScrollEnabled(false);
    mainTableView_->setAllowsSelection(true);
    mainTableView_->setBackgroundColor(kit::Color::whiteColor());
    mainTableView_->setSeparatorInset({0, 5, 0, 5});
  }
  return mainTableView_;
}

void KSDoctorFilterViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  mainTableView()->setRowHeight(kRowHeight);
  view()->addSubview(bgImageView());
  view()->addSubview(mainTableView());
  mainTableView()->registerClass<kit::TableViewCell>(kCellIdentifierKey);
}

void KSDoctorFilterViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  if (auto dim = kit::Image::imageNamed("doctor_filter_bk")) view()->setBackgroundColor(kit::Color::pattern(dim));
}

void KSDoctorFilterViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  const long rows = static_cast<long>(dataSource.size()) + 1;
  // Up to eight rows show whole; a longer list scrolls inside eight.
  const bool scrolls = rows >= 9;
  // With 5 specialties there are 6 rows, so the height is 6 * 40 = 240. With 8 there are 9 rows,
  // so the height stays at 8 * 40 = 320 and scrolling is switched on.
  const double height = scrolls ? 8 * kRowHeight : static_cast<double>(rows) * kRowHeight;
  auto table = mainTableView();
  table->setScrollEnabled(scrolls);
  table->setFrame({165, 15, 150, height});
  const kit::Rect list = table->frame();
  // For a 240-point list at y 15 the picture runs from y 6 to 256: 9 points above the list, 1
  // below, and 2 out on either side.
  bgImageView()->setFrame({list.x() - 2, list.y() - 5 - 4, list.width() + 4, list.height() + 10});
  // The rows of the specialties given for this opening.
  table->reloadData();
  // A list left scrolled at the last opening starts at the top again.
  table->setContentOffset({0, 0});
}

void KSDoctorFilterViewController::touchesBegan(const kit::Touches&) {
  if (finishedPickBlock) finishedPickBlock(std::string(kDoctorFilterDismissed));
}

long KSDoctorFilterViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(dataSource.size()) + 1;
}

std::shared_ptr<kit::TableViewCell> KSDoctorFilterViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifierKey, indexPath);
  cell->setSelectedBackgroundView(std::make_shared<kit::ImageView>(kit::Image::imageNamed("doctor_filter_selection")));
  const long row = indexPath.row;
  // Row 0 has no entry in dataSource, so row 1 shows element 0 and the row count is one above the
  // vector's size.
  cell->textLabel()->setText(row == 0 ? kAllDoctors : dataSource[static_cast<size_t>(row - 1)]);
  return cell;
}

void KSDoctorFilterViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) {
  cell.textLabel()->setTextColor(kit::Color::rgba(96 / 255.0, 73 / 255.0, 10 / 255.0));
}

void KSDoctorFilterViewController::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  if (!finishedPickBlock) return;
  const long row = indexPath.row;
  // The first row reports nullopt rather than its label, so the receiver need not compare texts.
  if (row == 0) finishedPickBlock(std::nullopt);
  else if (static_cast<size_t>(row - 1) < dataSource.size())
    finishedPickBlock(dataSource[static_cast<size_t>(row - 1)]);
}
