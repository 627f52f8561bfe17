/*
 * Runs a search session over a contents controller and keeps what covers the contents in step with
 * the bar's text. Bar events reach barEvent through an observer that make installs, which is why
 * objects come from make and not straight from the constructor. setActive puts a dimming view and
 * the results table into the view tree and takes them out again, while showResultsForText picks
 * which of the two is visible. The results table is kept from one session to the next; the dimming
 * view is not.
 */
#include "kit/controllers/search_display_controller.h"

#include "kit/views/animation.h"

namespace kit {

std::shared_ptr<SearchDisplayController> SearchDisplayController::make(
    SearchBarPtr searchBar, std::shared_ptr<ViewController> contentsController) {
  std::shared_ptr<SearchDisplayController> controller(
      new SearchDisplayController(std::move(searchBar), std::move(contentsController)));
  // A weak reference to the controller needs a shared_ptr that already owns it, so this wiring
  // can't move into the constructor. The observer captures the weak one because the controller
  // owns the bar, and a strong capture would close a cycle.
  std::weak_ptr<SearchDisplayController> weak = controller;
  if (auto contents = controller->contents_.lock()) contents->setSearchDisplayController(weak);
  if (controller->searchBar_)
    controller->barToken_ = controller->searchBar_->addEventObserver([weak](SearchBar& bar, SearchBar::Event e) {
      if (auto self = weak.lock()) self->barEvent(bar, e);
    });
  return controller;
}

SearchDisplayController::SearchDisplayController(SearchBarPtr searchBar,
                                                 std::shared_ptr<ViewController> contentsController)
    : searchBar_(std::move(searchBar)), contents_(contentsController) {}

SearchDisplayController::~SearchDisplayController() {
  if (searchBar_) searchBar_->removeEventObserver(barToken_);
}

const TableViewPtr& SearchDisplayController::searchResultsTableView() {
  // The data source and delegate may have been set long before this first use; they are kept in
  // the members and handed over here.
  if (!resultsTable_) {
    resultsTable_ = std::make_shared<TableView>(Rect{}, TableViewStyle::Plain);
    resultsTable_->setDataSource(resultsDataSource_);
    resultsTable_->setDelegate(resultsDelegate_);
  }
  return resultsTable_;
}

void SearchDisplayController::setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> d) {
  resultsDataSource_ = d;
  if (resultsTable_) resultsTable_->setDataSource(std::move(d));
}

void SearchDisplayController::setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d) {
  resultsDelegate_ = d;
  if (resultsTable_) resultsTable_->setDelegate(std::move(d));
}

void SearchDisplayController::setActive(bool active, bool animated) {
  // Asking for the state already held sends no delegate calls, so begin and end calls stay paired.
  if (active == active_) return;
  auto contents = contents_.lock();
  auto d = delegate();
  if (active) {
    if (d) d->searchDisplayControllerWillBeginSearch(*this);
    active_ = true;
    searchBar_->setShowsCancelButton(true, animated);
    if (contents) {
      ViewPtr host = contents->view();
      // Over the contents below the bar, so the bar stays in reach. Contents
      // that scroll (a table controller's table) get the results beside them,
      // in their superview, so their own rows and headers stay below.
      Rect area = host->bounds();
      // For a scroll view the area is its frame, in the superview's coordinates, to match the new
      // host.
      if (dynamic_cast<ScrollView*>(host.get()) && host->superview()) {
        area = host->frame();
        host = host->superview();
      }
      // Only views in one window can be compared. With a host from 0 to 568 and the bar's bottom
      // at 108, the area starts at 108 and is 460 high; otherwise it stays whole.
      if (searchBar_->window() && searchBar_->window() == host->window()) {
        const double barBottom = searchBar_->convertRectToView(searchBar_->bounds(), host.get()).maxY();
        if (barBottom > area.y() && barBottom < area.maxY())
          area = {area.x(), barBottom, area.width(), area.maxY() - barBottom};
      }
      dimmingView_ = std::make_shared<View>(area);
      dimmingView_->setBackgroundColor(Color::white(0, 0.4));
      dimmingView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
      host->addSubview(dimmingView_);
      const TableViewPtr& table = searchResultsTableView();
      table->setFrame(area);
      table->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
      host->addSubview(table);
      if (animated) {
        dimmingView_->setAlpha(0);
        View::animateWithDuration(kAnimationDuration, [dim = dimmingView_] { dim->setAlpha(1); });
      }
    }
    showResultsForText();
    if (!searchBar_->isEditing()) searchBar_->becomeFirstResponder();
    if (d) d->searchDisplayControllerDidBeginSearch(*this);
  } else {
    if (d) d->searchDisplayControllerWillEndSearch(*this);
    // Cleared before the text is emptied, so barEvent drops any event this sends and the table
    // isn't reloaded for a search that is ending.
    active_ = false;
    searchBar_->resignFirstResponder();
    searchBar_->setText("");
    searchBar_->setShowsCancelButton(false, animated);
    if (resultsTable_) resultsTable_->removeFromSuperview();
    if (dimmingView_) dimmingView_->removeFromSuperview();
    dimmingView_.reset();
    if (d) d->searchDisplayControllerDidEndSearch(*this);
  }
}

void SearchDisplayController::showResultsForText() {
  const bool hasText = !searchBar_->text().empty();
  if (resultsTable_) resultsTable_->setHidden(!hasText);
  if (dimmingView_) dimmingView_->setHidden(hasText);
}

void SearchDisplayController::barEvent(SearchBar& bar, SearchBar::Event event) {
  if (!active_) return;
  switch (event) {
    case SearchBar::Event::TextDidChange: {
      showResultsForText();
      auto d = delegate();
      // No delegate counts as a yes.
      if ((!d || d->shouldReloadTableForSearchString(*this, bar.text())) && resultsTable_) resultsTable_->reloadData();
      break;
    }
    case SearchBar::Event::ScopeDidChange: {
      auto d = delegate();
      if ((!d || d->shouldReloadTableForSearchScope(*this, bar.selectedScopeButtonIndex())) && resultsTable_)
        resultsTable_->reloadData();
      break;
    }
    case SearchBar::Event::CancelButtonClicked: setActive(false, true); break;
    default: break;
  }
}

}  // namespace kit
