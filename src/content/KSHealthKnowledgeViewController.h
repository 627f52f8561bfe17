#pragma once
// The knowledge page of the news tab: a grid of knowledge tiles under a
// search bar. A signed-in member sees the tiles subscribed to, a visitor
// every tile; with no tile a centred tip links to the subscription screen.
// It is a child of the news tab and uses its parent's navigation item.
#include <memory>

#include "content/KSCommonSenseTileModel.h"
#include "content/KSHealthKnowledgeLayout.h"
#include "kit/components/rich_text_label.h"
#include "kit/controllers/collection_view_controller.h"
#include "kit/views/search_bar.h"

inline constexpr const char* kCollectionViewCellReuseKey = "kCollectionViewCellReuseKey";
inline constexpr const char* kCollectionViewSupplementaryElementReuseKey =
    "kCollectionViewSupplementaryElementReuseKey";

class KSHealthKnowledgeViewController : public kit::CollectionViewController,
                                        public kit::SearchBarDelegate,
                                        public kit::RichTextLabelDelegate {
 public:
  KSHealthKnowledgeViewController();

  const std::shared_ptr<KSCommonSenseTileModel>& commonSenseModel();
  const std::shared_ptr<kit::SearchBar>& searchBar();
  const std::shared_ptr<kit::RichTextLabel>& emptySubscribleTipsLabel();

  void refreshData();
  void loadMoreData();
  void loadDataEnd();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  long numberOfItemsInSection(kit::CollectionView&, long section) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(
      kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& indexPath) override;
  kit::Size sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&, const kit::IndexPath&) override;
  std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&,
                                                        long) override;
  double minimumLineSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  double minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  kit::Size referenceSizeForHeaderInSection(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

  bool searchBarShouldBeginEditing(kit::SearchBar&) override;
  void richTextLabelDidSelectLinkWithURL(kit::RichTextLabel&, const std::string& url) override;

 private:
  std::shared_ptr<KSCommonSenseTileModel> commonSenseModel_;
  // The member the tiles were asked for; after a logout or another sign-in the list goes.
  kit::Generation::Ticket listSession_;
  std::shared_ptr<kit::SearchBar> searchBar_;
  std::shared_ptr<kit::RichTextLabel> emptySubscribleTipsLabel_;
};
