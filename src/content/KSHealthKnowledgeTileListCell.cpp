/*
 * Loads an article row from its nib and fills it from a model. The constructor ties outlet names
 * to weak fields, loadFromNib registers the class and then reads the nib, and setTempModel writes
 * into whichever outlets are connected.
 */
#include "content/KSHealthKnowledgeTileListCell.h"

#include "core/KSDataHelper.h"
#include "kit/components/remote_image.h"

void KSHealthKnowledgeTileListCell::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSHealthKnowledgeTileListCell>("KSHealthKnowledgeTileListCell");
}

KSHealthKnowledgeTileListCell::KSHealthKnowledgeTileListCell(kit::TableViewCellStyle, std::string reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {
  bindOutlet("titleImageView", titleImageView_);
  bindOutlet("titleLabel", titleLabel_);
  bindOutlet("descriptionLabel", descriptionLabel_);
  bindOutlet("popularLabel", popularLabel_);
  bindOutlet("praiseLabel", praiseLabel_);
}

std::shared_ptr<KSHealthKnowledgeTileListCell> KSHealthKnowledgeTileListCell::loadFromNib(
    const std::shared_ptr<kit::Object>& owner) {
  // Comes before the nib is read, so that the class can be found under its registered name.
  registerClass();
  auto contents = kit::NibLoader::loadNibNamed("KSHealthKnowledgeTileListCell", owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  return std::dynamic_pointer_cast<KSHealthKnowledgeTileListCell>(contents->topLevelObjects.front());
}

void KSHealthKnowledgeTileListCell::setAccessoryType(kit::TableViewCellAccessoryType type) {
  kit::TableViewCell::setAccessoryType(type);
  if (type == kit::TableViewCellAccessoryType::DisclosureIndicator)
    setAccessoryView(std::make_shared<kit::ImageView>(kit::Image::imageNamed("health_doctor_cell_indicator")));
}

void KSHealthKnowledgeTileListCell::setTempModel(const std::shared_ptr<KSHealthKnowledgeTileListModel>& article) {
  // Compared by pointer, so an article object changed in place is not redrawn, while a new object
  // with equal texts is.
  if (article == tempModel_) return;
  tempModel_ = article;
  // A null article is remembered but leaves the old texts on the row; the next article differs
  // from null and is drawn.
  if (!article) return;
  if (auto image = titleImageView())
    kit::setImageWithURL(image, kit::URL::withString(article->imageUrlText),
                         kit::Image::imageNamed("intervention_detail_placeholder"));
  if (auto l = titleLabel()) l->setText(article->listTitle);
  if (auto l = descriptionLabel()) l->setText(KSDataHelper::filterHTMLLabelString(article->listDescription));
  // A count of "12" shows as "人气（12）"; an empty count leaves the brackets empty.
  if (auto l = popularLabel()) l->setText("人气（" + article->popularCount + "）");
  if (auto l = praiseLabel()) l->setText("赞（" + article->praiseCount + "）");
}
