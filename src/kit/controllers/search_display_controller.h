#pragma once
// A search display controller: over a search bar and a contents
// controller. Made active it shows the bar's cancel button, gives the bar
// the keyboard and lays a dimming view over the contents controller's view
// below the bar,
// replaced by its results table (data source and delegate given by the
// owner) while the bar holds text; it asks its delegate whether to reload
// the table for each text and scope. The bar's cancel button ends it, and so
// does the contents controller's view going (popped, covered, another tab).
#include <memory>
#include <string>

#include "kit/controllers/view_controller.h"
#include "kit/views/search_bar.h"
#include "kit/views/table_view.h"

namespace kit {

class SearchDisplayController;

class SearchDisplayDelegate {
 public:
  virtual ~SearchDisplayDelegate() = default;
  virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) {}
  virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController&) {}
  virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) {}
  virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) {}
  virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) {
    (void)text;
    return true;
  }
  virtual bool shouldReloadTableForSearchScope(SearchDisplayController&, long scope) {
    (void)scope;
    return true;
  }
};

class SearchDisplayController : public Object {
 public:
  static std::shared_ptr<SearchDisplayController> make(SearchBarPtr searchBar,
                                                       std::shared_ptr<ViewController> contentsController);
  ~SearchDisplayController() override;

  const SearchBarPtr& searchBar() const { return searchBar_; }
  std::shared_ptr<ViewController> searchContentsController() const { return contents_.lock(); }
  // Made on first use: a plain table.
  const TableViewPtr& searchResultsTableView();

  void setDelegate(std::weak_ptr<SearchDisplayDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<SearchDisplayDelegate> delegate() const { return delegate_.lock(); }
  void setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> d);
  void setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d);

  bool isActive() const { return active_; }
  void setActive(bool active, bool animated);

  static constexpr double kAnimationDuration = 0.25;

 private:
  SearchDisplayController(SearchBarPtr searchBar, std::shared_ptr<ViewController> contentsController);
  void barEvent(SearchBar& bar, SearchBar::Event event);
  void showResultsForText();

  SearchBarPtr searchBar_;
  std::weak_ptr<ViewController> contents_;
  std::weak_ptr<SearchDisplayDelegate> delegate_;
  std::weak_ptr<TableViewDataSource> resultsDataSource_;
  std::weak_ptr<TableViewDelegate> resultsDelegate_;
  TableViewPtr resultsTable_;
  ViewPtr dimmingView_;
  ObserverToken barToken_;
  bool active_ = false;
};

using SearchDisplayControllerPtr = std::shared_ptr<SearchDisplayController>;

}  // namespace kit
