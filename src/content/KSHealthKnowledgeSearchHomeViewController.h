#pragma once
// The knowledge search: the search bar in the navigation bar over two
// child lists, the search history and the results, one shown at a time.
// A search stores its text in the history and shows the first page found.
#include <memory>
#include <string>

#include "content/KSHealthKnowledgeSearchModel.h"
#include "content/KSSearchDataCacheModel.h"
#include "core/KSEdgePanAbleViewController.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/views/search_bar.h"

// The search bar's placeholder, on this screen and on the bars that open it.
inline constexpr const char* kKnowledgeSearchPlaceholder = "搜索您感兴趣的话题";
inline constexpr const char* kSearchHistoryCellIdentifierKey = "kSearchHistoryCellIdentifierKey";
inline constexpr const char* kCellReuseIdentifierKey = "kCellReuseIdentifierKey";
inline constexpr int kCleanHistoryButtonTag = 9090;
inline constexpr int kNoHistoryTipsTag = 8989;

class KSHealthKonwledgeSearchHistoryViewController : public kit::TableViewController {
 public:
  using kit::TableViewController::TableViewController;

  // Made with type 0 on first read and used for every history operation.
  const std::shared_ptr<KSSearchDataCacheModel>& knowledgeSearchCacheModel();
  // The rows shown, newest first; nothing when the history is empty.
  const std::optional<KSSearchDataCacheModel::RowList>& dataSource() const { return dataSource_; }
  const std::shared_ptr<kit::View>& sectionFooterView();

  void refreshData();
  void cleanSearchHistoryButtonAction();
  std::shared_ptr<kit::View> sectionFooterViewWithTipsShow(bool showTips);

  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView&, long) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForFooterInSection(kit::TableView&, long) override;
  std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView&, long) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KSSearchDataCacheModel> knowledgeSearchCacheModel_;
  std::optional<KSSearchDataCacheModel::RowList> dataSource_;
  std::shared_ptr<kit::View> sectionFooterView_;
};

class KSHealthKnowledgeSearchTableViewController : public kit::TableViewController {
 public:
  explicit KSHealthKnowledgeSearchTableViewController(kit::TableViewStyle style = kit::TableViewStyle::Plain)
      : kit::TableViewController(style), searchModel_(std::make_shared<KSHealthKnowledgeSearchModel>()) {}

  const std::shared_ptr<KSHealthKnowledgeSearchModel>& searchModel() const { return searchModel_; }
  void reloadTableData();

  void loadView() override;
  void viewDidLoad() override;

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView&, long) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KSHealthKnowledgeSearchModel> searchModel_;
};

class KSHealthKnowledgeSearchHomeViewController : public KSEdgePanAbleViewController, public kit::SearchBarDelegate {
 public:
  const std::shared_ptr<kit::SearchBar>& mainSearchBar();
  const std::shared_ptr<KSHealthKonwledgeSearchHistoryViewController>& historyVC();
  const std::shared_ptr<KSHealthKnowledgeSearchTableViewController>& searchVC();

  // Stores the text in the history and shows the first page found.
  void startSearchForText(const std::string& text);
  void changeSubViewToHistory() { changeSubViewToIndex(0); }
  void changeSubViewToSearch() { changeSubViewToIndex(1); }
  // 0 the history, 1 the results.
  void changeSubViewToIndex(long index);

  void loadView() override;
  void viewDidLoad() override;
  // The first time: the bar takes the keyboard, as the member came to type.
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void searchBarTextDidChange(kit::SearchBar&, const std::string& text) override;
  void searchBarSearchButtonClicked(kit::SearchBar&) override;
  void searchBarCancelButtonClicked(kit::SearchBar&) override;

 private:
  void attach(const std::shared_ptr<kit::ViewController>& child);
  std::shared_ptr<kit::SearchBar> mainSearchBar_;
  std::shared_ptr<KSHealthKonwledgeSearchHistoryViewController> historyVC_;
  std::shared_ptr<KSHealthKnowledgeSearchTableViewController> searchVC_;
  bool appeared_ = false;
};
