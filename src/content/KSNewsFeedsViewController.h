#pragma once
// The news tab's root: a container of the community page and the knowledge
// home that shows the knowledge home under "健康资讯". The two-segment
// control that would choose between them is built but never placed.
#include <memory>

#include "content/KSHealthKnowledgeViewController.h"
#include "core/KSEdgePanAbleViewController.h"
#include "kit/controllers/search_display_controller.h"
#include "kit/views/segmented_control.h"

inline constexpr const char* kSearchResultsTableViewReuseKey = "kSearchResultsTableViewReuseKey";

// A placeholder without server content: a search field over ten empty grey
// rows; loaded with the news tab and never shown.
class KSHealthCommunityViewController : public KSEdgePanAbleViewController,
                                        public kit::SearchBarDelegate,
                                        public kit::SearchDisplayDelegate,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate,
                                        public kit::CollectionViewDataSource,
                                        public kit::CollectionViewDelegateFlowLayout {
 public:
  const std::shared_ptr<kit::SearchBar>& searchBar();
  // Bound to the parent at the moment it is made.
  const std::shared_ptr<kit::SearchDisplayController>& searchDisplayControllerVC();
  const std::shared_ptr<kit::CollectionView>& collectionView();

  void loadView() override;
  void viewDidLoad() override;

  bool searchBarShouldBeginEditing(kit::SearchBar&) override;

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView&, long) override { return 10; }
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath&) override;

  long numberOfItemsInSection(kit::CollectionView&, long) override { return 10; }
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(
      kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& indexPath) override;
  kit::Size referenceSizeForHeaderInSection(kit::CollectionView&, kit::CollectionViewLayout&, long) override;

 private:
  std::shared_ptr<kit::SearchBar> searchBar_;
  std::shared_ptr<kit::SearchDisplayController> searchDisplayControllerVC_;
  std::shared_ptr<kit::CollectionView> collectionView_;
};

class KSNewsFeedsViewController : public kit::ViewController {
 public:
  static void registerClass();

  const std::shared_ptr<kit::SegmentedControl>& segmentControl();
  const std::shared_ptr<KSHealthCommunityViewController>& healthCommunityVC();
  const std::shared_ptr<KSHealthKnowledgeViewController>& healthKnowledgeVC();

  void segmentedControlValueDidChanged(kit::SegmentedControl& control);
  // Puts the child's view in front in this view, adding it when needed.
  void setCurrentMainViewControllerAs(const std::shared_ptr<kit::ViewController>& child);

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<kit::SegmentedControl> segmentControl_;
  std::shared_ptr<KSHealthCommunityViewController> healthCommunityVC_;
  std::shared_ptr<KSHealthKnowledgeViewController> healthKnowledgeVC_;
};
