#pragma once
// A controller made with a layout whose view is a collection view filling
// the screen, for which it is data source and delegate (with the flow
// layout's questions).
#include <memory>

#include "kit/controllers/view_controller.h"
#include "kit/views/collection_view.h"

namespace kit {

class CollectionViewController : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegateFlowLayout {
 public:
  explicit CollectionViewController(std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionViewController() override;

  // The collection view (loading the view first).
  CollectionViewPtr collectionView();
  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }

  void loadView() override;

 private:
  std::shared_ptr<CollectionViewLayout> layout_;
  CollectionViewPtr collectionView_;
};

}  // namespace kit
