#pragma once
// The articles of one knowledge tile, ten at a time, pulled down to start
// again and up for the next page; a row opens the article in the in-app
// browser. Every appearance starts again at the first page.
#include <memory>

#include "content/KSCommonSenseTileModel.h"
#include "kit/controllers/table_view_controller.h"

class KSHealthKowledgeTileListTableViewController : public kit::TableViewController {
 public:
  static std::shared_ptr<KSHealthKowledgeTileListTableViewController> initWithStyle(
      kit::TableViewStyle style, std::shared_ptr<KSCommonSenseTileModel> tile);
  explicit KSHealthKowledgeTileListTableViewController(kit::TableViewStyle style = kit::TableViewStyle::Plain)
      : kit::TableViewController(style) {}

  const std::shared_ptr<KSCommonSenseTileModel>& commonSenseModel() const { return commonSenseModel_; }

  void refresData();
  void loadMoreData();
  // Ends the footer's loading state (YES) or the header's (NO).
  void loadDataEndForFooter(bool footer);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView&, long) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0.1; }
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KSCommonSenseTileModel> commonSenseModel_;
};

// Pushes the in-app browser for an article's page with its share button;
// an address that does not parse opens nothing.
void KSOpenKnowledgeArticle(kit::ViewController& from, const std::optional<kit::URL>& url);
