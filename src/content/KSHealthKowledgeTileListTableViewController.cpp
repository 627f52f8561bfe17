/*
 * Shows the articles of one tile in a table and opens the chosen one in the inner browser. The
 * tile is handed over at creation and holds the articles; the table callbacks read its
 * tileContents directly. Each appearance and the header ask the tile for a refresh, the footer
 * asks it for more, and both paths end in loadDataEndForFooter, which is told which of the two
 * controls to stop.
 */
#include "content/KSHealthKowledgeTileListTableViewController.h"

#include "content/KSHealthKnowledgeTileListCell.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/runtime/run_loop.h"

// The tile may be null: the title is then left unset, the table has no rows and loading ends at
// once.
std::shared_ptr<KSHealthKowledgeTileListTableViewController> KSHealthKowledgeTileListTableViewController::initWithStyle(
    kit::TableViewStyle style, std::shared_ptr<KSCommonSenseTileModel> tile) {
  auto controller = std::make_shared<KSHealthKowledgeTileListTableViewController>(style);
  controller->commonSenseModel_ = std::move(tile);
  return controller;
}

// Does nothing without a URL, so an article whose address does not parse opens no browser.
void KSOpenKnowledgeArticle(kit::ViewController& from, const std::optional<kit::URL>& url) {
  if (!url) return;
  auto browser = KSInnerWebViewBrowserVC::initWithURL(url);
  browser->setShouldShowNavActionButton(true);
  if (auto nav = from.navigationController()) nav->pushViewController(browser, true);
}

void KSHealthKowledgeTileListTableViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  // The bars are opaque: the rows start below the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  if (commonSenseModel_) setTitle(commonSenseModel_->tileName);
  std::weak_ptr<KSHealthKowledgeTileListTableViewController> weak =
      weakAs<KSHealthKowledgeTileListTableViewController>();
  kit::RefreshFooter::addToScrollView(tableView(), [weak] {
    if (auto self = weak.lock()) self->loadMoreData();
  });
  kit::RefreshHeader::addToScrollView(tableView(), [weak] {
    if (auto self = weak.lock()) self->refresData();
  });
  tableView()->setRowHeight(80);
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
}

void KSHealthKowledgeTileListTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  // Also runs on the way back from an article, so the list is refreshed then too, and viewDidLoad
  // need not load it.
  refresData();
}

void KSHealthKowledgeTileListTableViewController::refresData() {
  // A pull on the header can come while another load is still showing its progress; the check
  // keeps a second display from being laid over the first.
  if (kit::ProgressHUD::allHUDsForView(view()).empty()) kit::ProgressHUD::showHUDAddedTo(view(), true);
  if (!commonSenseModel_) return loadDataEndForFooter(false);
  std::weak_ptr<KSHealthKowledgeTileListTableViewController> weak =
      weakAs<KSHealthKowledgeTileListTableViewController>();
  commonSenseModel_->refreshCommonSenseTileListsWithFinishedBlock([weak](const kit::OptError& error, const auto&) {
    auto self = weak.lock();
    if (!self) return;
    // On an error the rows stay as they are; loading is ended either way.
    if (!error)
      kit::dispatchMain([weak] {
        if (auto self = weak.lock()) self->tableView()->reloadData();
      });
    self->loadDataEndForFooter(false);
  });
}

void KSHealthKowledgeTileListTableViewController::loadMoreData() {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  if (!commonSenseModel_) return loadDataEndForFooter(true);
  std::weak_ptr<KSHealthKowledgeTileListTableViewController> weak =
      weakAs<KSHealthKowledgeTileListTableViewController>();
  commonSenseModel_->loadMoreCommonSenseTileListsWithFinishedBlock([weak](const kit::OptError& error, const auto&) {
    auto self = weak.lock();
    if (!self) return;
    if (!error)
      kit::dispatchMain([weak] {
        if (auto self = weak.lock()) self->tableView()->reloadData();
      });
    self->loadDataEndForFooter(true);
  });
}

// The flag picks the control to stop, while the progress displays go whichever path called. The
// control is looked up inside the queued block, and a missing one is skipped.
void KSHealthKowledgeTileListTableViewController::loadDataEndForFooter(bool footer) {
  std::weak_ptr<KSHealthKowledgeTileListTableViewController> weak =
      weakAs<KSHealthKowledgeTileListTableViewController>();
  kit::dispatchMain([weak, footer] {
    auto self = weak.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (footer) {
      if (auto f = kit::RefreshFooter::footerOf(*self->tableView())) f->endRefreshing();
    } else if (auto h = kit::RefreshHeader::headerOf(*self->tableView())) {
      h->endRefreshing();
    }
  });
}

long KSHealthKowledgeTileListTableViewController::numberOfRowsInSection(kit::TableView&, long) {
  // Zero rows without a tile is what lets the cell and selection methods use commonSenseModel_
  // unchecked: with no rows, the table does not ask for them.
  return commonSenseModel_ ? static_cast<long>(commonSenseModel_->tileContents.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSHealthKowledgeTileListTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSHealthKnowledgeTileListCell>(
      table.dequeueReusableCellWithIdentifier(kHealthKnowledgeTileListCellKey));
  if (!cell) {
    cell = KSHealthKnowledgeTileListCell::loadFromNib(shared_from_this());
    // A blank cell stands in when the nib cannot be read, as the table needs a cell for the row.
    if (!cell) return std::make_shared<kit::TableViewCell>();
    // Set once on a new cell, which keeps its indicator when reused.
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  }
  const auto& articles = commonSenseModel_->tileContents;
  // An index past the end can come from a list that shrank before the reload; the cell is then not
  // filled.
  if (indexPath.row < static_cast<long>(articles.size())) cell->setTempModel(articles[indexPath.row]);
  return cell;
}

void KSHealthKowledgeTileListTableViewController::didSelectRowAtIndexPath(kit::TableView& table,
                                                                          const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto& articles = commonSenseModel_->tileContents;
  if (indexPath.row >= static_cast<long>(articles.size())) return;
  // The URL is made on the first tap and kept by the article, so later taps do not parse the text
  // again, even when it gave no URL.
  KSOpenKnowledgeArticle(*this, articles[indexPath.row]->targetURL());
}
