/*
 * Builds a method row from its nib and fills it from a method model. The constructor names the
 * outlets for the nib to connect, loadFromNib makes the row, and setDetailModel then writes the
 * picture and texts. The outlets are held weakly and checked before use, so a missing view is
 * skipped. The type label is not filled here.
 */
#include "management/KSInterventionMethodTableViewCell.h"

#include <mutex>

#include "core/KSDataHelper.h"
#include "kit/components/remote_image.h"

KSInterventionMethodTableViewCell::KSInterventionMethodTableViewCell(kit::TableViewCellStyle style,
                                                                     std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
  bindOutlet("typeLabel", typeLabel_);
  bindOutlet("titleImageView", titleImageView_);
  bindOutlet("mainTitleLabel", mainTitleLabel_);
  bindOutlet("subTitleLabel", subTitleLabel_);
  bindOutlet("stateImageView", stateImageView_);
}

void KSInterventionMethodTableViewCell::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    kit::ClassRegistry::shared().registerClass<KSInterventionMethodTableViewCell>("KSInterventionMethodTableViewCell");
  });
}

std::shared_ptr<KSInterventionMethodTableViewCell> KSInterventionMethodTableViewCell::loadFromNib() {
  // The class must be in the registry before the nib is read, since the nib refers to its classes
  // by name.
  registerClass();
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed("KSInterventionMethodTableViewCell", nullptr, &error);
  if (!contents || contents->topLevelObjects.empty()) {
    std::fprintf(stderr, "management: KSInterventionMethodTableViewCell: %s\n",
                 error ? error->failureReason.c_str() : "empty nib");
    return nullptr;
  }
  // The cast gives null when the first object is of another class, so callers must check the
  // result here too.
  return std::dynamic_pointer_cast<KSInterventionMethodTableViewCell>(contents->topLevelObjects.front());
}

void KSInterventionMethodTableViewCell::setDetailModel(const KSInterventionMethodDetailModelPtr& model) {
  // Models are compared by pointer, so new texts in the same model do not reach the row. A null
  // model leaves the old picture and texts standing and only clears the done mark.
  if (model != detailModel_) {
    detailModel_ = model;
    if (model) {
      if (auto image = titleImageView())
        kit::setImageWithURL(image,
                             model->titleImageUrlText ? kit::URL::withString(*model->titleImageUrlText) : std::nullopt,
                             kit::Image::imageNamed("intervention_detail_placeholder"));
      if (auto l = mainTitleLabel()) l->setText(model->mainTitle.value_or(""));
      if (auto l = subTitleLabel()) l->setText(KSDataHelper::filterHTMLLabelString(model->subTitle));
    }
  }
  // This stands outside the comparison so that passing the same model again, after its isDone has
  // changed, updates the mark without loading the picture anew.
  if (auto state = stateImageView()) state->setHighlighted(detailModel_ && detailModel_->isDone);
}
