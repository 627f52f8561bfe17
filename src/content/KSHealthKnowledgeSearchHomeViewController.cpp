/*
 * Runs a search from typed text or from a tapped history row and swaps between the two lists that
 * show its state. Both ways end in startSearchForText, which records the text, starts the request
 * and, on the reply, reloads the results list and brings it forward. The lists are child
 * controllers whose views are attached once in loadView; afterwards changeSubViewToIndex just
 * hides, shows and reorders them. Showing the history also makes it read its rows again, so a
 * search stored meanwhile appears there. The results list reads its rows straight from its search
 * model and keeps no copy.
 */
#include "content/KSHealthKnowledgeSearchHomeViewController.h"

#include "content/KSHealthKnowledgeTileListCell.h"
#include "content/KSHealthKowledgeTileListTableViewController.h"
#include "content/KSInterfaceWidth.h"
#include "kit/components/progress_hud.h"
#include "kit/foundation/generation.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "ui/UIView+convenience.h"

namespace {
// Both dimensions and all four margins may flex, so a child's view is resized along with the
// screen's view.
constexpr unsigned kAllFlexible = kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleWidth |
                                  kit::ViewAutoresizingFlexibleRightMargin | kit::ViewAutoresizingFlexibleTopMargin |
                                  kit::ViewAutoresizingFlexibleHeight | kit::ViewAutoresizingFlexibleBottomMargin;
}  // namespace

// --- History ---

const std::shared_ptr<KSSearchDataCacheModel>&
KSHealthKonwledgeSearchHistoryViewController::knowledgeSearchCacheModel() {
  if (!knowledgeSearchCacheModel_)
    knowledgeSearchCacheModel_ = std::make_shared<KSSearchDataCacheModel>(KSSearchDataCacheModel::kKnowledgeSearchType);
  return knowledgeSearchCacheModel_;
}

// One footer is kept and reused; its height of 44 is also what heightForFooterInSection reports,
// so the two cannot drift apart.
const std::shared_ptr<kit::View>& KSHealthKonwledgeSearchHistoryViewController::sectionFooterView() {
  if (!sectionFooterView_) {
    sectionFooterView_ = std::make_shared<kit::View>(kit::Rect{0, 0, KSInterfaceWidth(), 44});
    sectionFooterView_->setBackgroundColor(kit::Color::clearColor());
  }
  return sectionFooterView_;
}

void KSHealthKonwledgeSearchHistoryViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  tableView()->registerClass<kit::TableViewCell>(kSearchHistoryCellIdentifierKey);
}

// The search screen also calls this by hand each time it shows the history, and that is what
// brings newly stored searches into the list.
void KSHealthKonwledgeSearchHistoryViewController::didMoveToParentViewController(kit::ViewController* parent) {
  kit::TableViewController::didMoveToParentViewController(parent);
  refreshData();
}

void KSHealthKonwledgeSearchHistoryViewController::refreshData() {
  knowledgeSearchCacheModel()->fetchAllHistorySearchCacheModelsWithFinishedBlock(
      [this](const kit::OptError& error, const KSSearchDataCacheModel::RowList& rows) {
        // A failed read drops the old rows, and the table and its footer then treat the history as
        // empty.
        if (error) dataSource_.reset();
        else dataSource_ = rows;
      });
  std::weak_ptr<KSHealthKonwledgeSearchHistoryViewController> weak =
      weakAs<KSHealthKonwledgeSearchHistoryViewController>();
  // The reload is posted to the main queue. By the time it runs the controller may be gone, hence
  // the weak reference, and a view that is not loaded yet is left alone.
  kit::dispatchMain([weak] {
    if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->reloadData();
  });
}

// The stored rows go first, so that the refresh reads the emptied history and the footer changes
// from the button to the tip.
void KSHealthKonwledgeSearchHistoryViewController::cleanSearchHistoryButtonAction() {
  knowledgeSearchCacheModel()->clearUpAllHistorySeachCache();
  refreshData();
}

// The button and the tip share one place in the footer, and exactly one of them is visible. Each
// is looked up by its tag and built only if missing, so the repeated calls from the table do not
// stack up copies.
std::shared_ptr<kit::View> KSHealthKonwledgeSearchHistoryViewController::sectionFooterViewWithTipsShow(bool showTips) {
  auto footer = sectionFooterView();
  const kit::Rect frame{0, 0, 200, UIViewconvenience::frameHeight(*footer)};
  auto button = std::dynamic_pointer_cast<kit::Button>(footer->viewWithTag(kCleanHistoryButtonTag));
  if (!button) {
    button = kit::Button::buttonWithType(kit::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle("清除搜索历史");
    button->setTitleColor(kit::Color::darkGrayColor());
    // The footer belongs to this controller and holds the button, so a strong reference in the
    // button's action would form a cycle.
    std::weak_ptr<KSHealthKonwledgeSearchHistoryViewController> weak =
        weakAs<KSHealthKonwledgeSearchHistoryViewController>();
    button->addTarget(
        shared_from_this(),
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->cleanSearchHistoryButtonAction();
        },
        kit::ControlEventTouchUpInside);
    button->setTag(kCleanHistoryButtonTag);
    footer->addSubview(button);
    // Centring happens against the footer's bounds: in a footer 320 wide, the 200-point button
    // spans x 60 to 260.
    button->setCenter(footer->bounds().center());
  }
  auto label = std::dynamic_pointer_cast<kit::Label>(footer->viewWithTag(kNoHistoryTipsTag));
  if (!label) {
    label = std::make_shared<kit::Label>(frame);
    label->setBackgroundColor(kit::Color::clearColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setText("暂无搜索历史");
    label->setFont(kit::Font::systemFontOfSize(16));
    label->setTag(kNoHistoryTipsTag);
    footer->addSubview(label);
    label->setCenter(footer->bounds().center());
  }
  label->setHidden(!showTips);
  button->setHidden(showTips);
  return footer;
}

long KSHealthKonwledgeSearchHistoryViewController::numberOfRowsInSection(kit::TableView&, long) {
  return dataSource_ ? static_cast<long>(dataSource_->size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSHealthKonwledgeSearchHistoryViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kSearchHistoryCellIdentifierKey);
  if (!cell)
    cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, kSearchHistoryCellIdentifierKey);
  // The row is checked against the current rows, since they can be replaced before the posted
  // reload reaches the table.
  if (dataSource_ && indexPath.row < static_cast<long>(dataSource_->size()))
    cell->textLabel()->setText((*dataSource_)[indexPath.row]->cacheText);
  return cell;
}

double KSHealthKonwledgeSearchHistoryViewController::heightForFooterInSection(kit::TableView&, long) {
  return UIViewconvenience::frameHeight(*sectionFooterView());
}

std::shared_ptr<kit::View> KSHealthKonwledgeSearchHistoryViewController::viewForFooterInSection(kit::TableView&, long) {
  return sectionFooterViewWithTipsShow(!dataSource_ || dataSource_->empty());
}

// The tapped text goes to the search screen, which stores it again and searches for it. The search
// bar's own text stays as it was. Under any other parent the tap does nothing but deselect.
void KSHealthKonwledgeSearchHistoryViewController::didSelectRowAtIndexPath(kit::TableView& table,
                                                                           const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (!dataSource_ || indexPath.row >= static_cast<long>(dataSource_->size())) return;
  if (auto parent = std::dynamic_pointer_cast<KSHealthKnowledgeSearchHomeViewController>(parentViewController()))
    parent->startSearchForText((*dataSource_)[indexPath.row]->cacheText);
}

// --- Results ---

void KSHealthKnowledgeSearchTableViewController::loadView() {
  kit::TableViewController::loadView();
  tableView()->setKeyboardDismissMode(kit::ScrollViewKeyboardDismissMode::OnDrag);
}

void KSHealthKnowledgeSearchTableViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  tableView()->setRowHeight(80);
}

void KSHealthKnowledgeSearchTableViewController::reloadTableData() { tableView()->reloadData(); }

long KSHealthKnowledgeSearchTableViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(searchModel_->cacheData.size());
}

// Each result is copied into a fresh article model, because the cell shared with the article lists
// takes that type and not a search item.
std::shared_ptr<kit::TableViewCell> KSHealthKnowledgeSearchTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSHealthKnowledgeTileListCell>(
      table.dequeueReusableCellWithIdentifier(kCellReuseIdentifierKey));
  if (!cell) {
    cell = KSHealthKnowledgeTileListCell::loadFromNib(shared_from_this());
    // The table must be given a cell, so a plain one stands in when the nib yields none.
    if (!cell) return std::make_shared<kit::TableViewCell>();
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  }
  const auto& found = searchModel_->cacheData;
  if (indexPath.row < static_cast<long>(found.size())) {
    // The article cell shows a search item: no popularity count comes with it.
    const auto& item = *found[indexPath.row];
    auto article = std::make_shared<KSHealthKnowledgeTileListModel>();
    article->listTitle = item.listTitle;
    article->listDescription = item.listDescription;
    article->imageUrlText = item.imageUrlText;
    article->praiseCount = item.praiseCount;
    cell->setTempModel(article);
    // No count, no brackets: the popularity label stays empty.
    if (auto popular = cell->popularLabel()) popular->setText("");
  }
  return cell;
}

void KSHealthKnowledgeSearchTableViewController::didSelectRowAtIndexPath(kit::TableView& table,
                                                                         const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto& found = searchModel_->cacheData;
  // The rows belong to the search model, which a later search can change, so the index is checked
  // before it is used.
  if (indexPath.row >= static_cast<long>(found.size())) return;
  KSOpenKnowledgeArticle(*this, found[indexPath.row]->targetURL());
}

// --- The search screen ---

const std::shared_ptr<kit::SearchBar>& KSHealthKnowledgeSearchHomeViewController::mainSearchBar() {
  if (!mainSearchBar_) {
    mainSearchBar_ = std::make_shared<kit::SearchBar>(kit::Rect{});
    mainSearchBar_->sizeToFit();
    mainSearchBar_->setShowsCancelButton(true);
    mainSearchBar_->setTintColor(kit::Color::whiteColor());
    mainSearchBar_->setPlaceholder(kKnowledgeSearchPlaceholder);
    // The delegate is a shared pointer to this controller, so the bar must first be asked for once
    // a shared_ptr owns the controller, not in a constructor.
    mainSearchBar_->setDelegate(
        std::static_pointer_cast<kit::SearchBarDelegate>(sharedAs<KSHealthKnowledgeSearchHomeViewController>()));
  }
  return mainSearchBar_;
}

const std::shared_ptr<KSHealthKonwledgeSearchHistoryViewController>&
KSHealthKnowledgeSearchHomeViewController::historyVC() {
  if (!historyVC_)
    historyVC_ = std::make_shared<KSHealthKonwledgeSearchHistoryViewController>(kit::TableViewStyle::Plain);
  return historyVC_;
}

const std::shared_ptr<KSHealthKnowledgeSearchTableViewController>&
KSHealthKnowledgeSearchHomeViewController::searchVC() {
  if (!searchVC_) searchVC_ = std::make_shared<KSHealthKnowledgeSearchTableViewController>(kit::TableViewStyle::Plain);
  return searchVC_;
}

// Asking for the child's view loads it here, so both lists have views before either is shown. Only
// the origin is set; the view keeps its own size until it is resized with its parent. The didMove
// call is left to changeSubViewToIndex.
void KSHealthKnowledgeSearchHomeViewController::attach(const std::shared_ptr<kit::ViewController>& child) {
  addChildViewController(child);
  child->willMoveToParentViewController(this);
  auto childView = child->view();
  view()->addSubview(childView);
  UIViewconvenience::setFrameX(*childView, 0);
  UIViewconvenience::setFrameY(*childView, 0);
  childView->setAutoresizingMask(kAllFlexible);
}

void KSHealthKnowledgeSearchHomeViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  view()->setAutoresizesSubviews(true);
  attach(historyVC());
  attach(searchVC());
  navigationItem()->setTitleView(mainSearchBar());
}

void KSHealthKnowledgeSearchHomeViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  // Both views were attached in loadView with the results on top; this hides them and brings the
  // history forward.
  changeSubViewToHistory();
}

void KSHealthKnowledgeSearchHomeViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  // Coming back from an opened article therefore leaves the keyboard down.
  if (appeared_) return;
  appeared_ = true;
  mainSearchBar()->becomeFirstResponder();
}

void KSHealthKnowledgeSearchHomeViewController::viewWillDisappear(bool animated) {
  KSEdgePanAbleViewController::viewWillDisappear(animated);
  mainSearchBar()->resignFirstResponder();
}

// Hides the loaded children first and then reveals the chosen one, so two lists never show
// together. An index other than 0 or 1 hides both and stops there.
void KSHealthKnowledgeSearchHomeViewController::changeSubViewToIndex(long index) {
  std::shared_ptr<kit::ViewController> chosen = index == 0 ? std::static_pointer_cast<kit::ViewController>(historyVC())
                                                : index == 1 ? std::static_pointer_cast<kit::ViewController>(searchVC())
                                                             : nullptr;
  for (const auto& child : childViewControllers())
    if (child->isViewLoaded()) child->view()->setHidden(true);
  if (!chosen) return;
  chosen->view()->setHidden(false);
  view()->bringSubviewToFront(chosen->view());
  // For the history this call triggers refreshData, so leaving it out would keep old rows on
  // screen.
  chosen->didMoveToParentViewController(this);
}

// Typing starts no request: the results list comes forward with the rows of the last search until
// the search button is pressed. Clearing the text returns to the history.
void KSHealthKnowledgeSearchHomeViewController::searchBarTextDidChange(kit::SearchBar&, const std::string& text) {
  if (text.empty()) changeSubViewToHistory();
  else changeSubViewToSearch();
}

void KSHealthKnowledgeSearchHomeViewController::searchBarSearchButtonClicked(kit::SearchBar& bar) {
  // If the bar does not give up the keyboard itself, editing is ended for the whole view.
  if (!bar.resignFirstResponder()) view()->endEditing(true);
  startSearchForText(bar.text());
}

// Cancel just puts the keyboard away; the text, the visible list and the screen stay.
void KSHealthKnowledgeSearchHomeViewController::searchBarCancelButtonClicked(kit::SearchBar& bar) {
  bar.resignFirstResponder();
}

void KSHealthKnowledgeSearchHomeViewController::startSearchForText(const std::string& text) {
  // The history list's own model doubles as the record to store, so its text and date must be set
  // before the insert.
  const auto& history = historyVC()->knowledgeSearchCacheModel();
  history->cacheText = text;
  history->cacheDate = KSSearchDataCacheModel::dateText(kit::Date::now());
  history->insertSearchCacheModelIntoDatabase();
  // The waiting sign goes up before the request starts, so that a reply, however quick, finds it
  // there to remove.
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSHealthKnowledgeSearchHomeViewController> weak = weakAs<KSHealthKnowledgeSearchHomeViewController>();
  // The weak reference keeps a running request from holding the screen alive after the member has
  // left it.
  searchVC()->searchModel()->refreshSearchingCommonSenseTilesWithQueryString(
      text, [weak](const kit::OptError& error, const auto&) {
        auto self = weak.lock();
        // A newer search is on its way and ends the waiting itself.
        if (!self || kit::isStaleReply(error)) return;
        // Whatever the outcome: the list shows what the search holds, without a message.
        self->searchVC()->reloadTableData();
        self->changeSubViewToSearch();
        // Each search adds a sign of its own. If B starts before A has answered, two are up; A's
        // stale reply returns early and B's removes both, which is why all are hidden and not just
        // one.
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
      });
}
