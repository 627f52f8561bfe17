/*
 * Makes the collection view the controller's own view and names the controller as its delegate and
 * data source, with a flow layout used when the given one is null.
 */
#include "kit/controllers/collection_view_controller.h"

namespace kit {

CollectionViewController::CollectionViewController(std::shared_ptr<CollectionViewLayout> layout)
    : layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

CollectionViewController::~CollectionViewController() = default;

CollectionViewPtr CollectionViewController::collectionView() {
  loadViewIfNeeded();
  return collectionView_;
}

void CollectionViewController::loadView() {
  collectionView_ = std::make_shared<CollectionView>(Screen::mainScreen()->bounds(), layout_);
  // Taking a shared pointer to itself needs an owner in place, so loading cannot start from a
  // constructor.
  auto self = sharedAs<CollectionViewController>();
  collectionView_->setDelegate(std::static_pointer_cast<CollectionViewDelegateFlowLayout>(self));
  collectionView_->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  setView(collectionView_);
}

}  // namespace kit
