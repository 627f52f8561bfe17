/*
 * Builds the rows that show one doctor and refills them each time a doctor is set. The constructor
 * asks lazy getters for the base views, and most frames derive from a neighbour's, so moving one
 * view shifts those placed after it. The base `setDoctorModel` stores the doctor and updates
 * photograph, counts and mark; the subclass overrides then write the heading from the stored
 * doctor. A personal row can also be filled with a failure text instead of a doctor.
 */
#include "content/KSMedicalDoctorListCell.h"

#include "kit/components/remote_image.h"
#include "kit/foundation/text.h"
#include "kit/graphics/image.h"

namespace {

kit::Color countGrey() { return kit::Color::white(169 / 255.0); }

std::shared_ptr<kit::Label> countLabel(const kit::Rect& frame) {
  auto label = std::make_shared<kit::Label>(frame);
  label->setFont(kit::Font::systemFontOfSize(10));
  label->setTextColor(countGrey());
  label->setBackgroundColor(kit::Color::clearColor());
  return label;
}

// An image view of the image's own size at the origin.
std::shared_ptr<kit::ImageView> iconAt(const char* name, kit::Point origin) {
  auto view = std::make_shared<kit::ImageView>(kit::Image::imageNamed(name));
  kit::Rect f = view->frame();
  f.origin = origin;
  view->setFrame(f);
  return view;
}

}  // namespace

// Later subviews lie over earlier ones, so the new-message label has to follow the image it
// overlaps. The getters create what they depend on, so this order settles the stacking, not the
// layout.
KSMedicalDoctorListCell::KSMedicalDoctorListCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier)
    : kit::TableViewCell(style, reuseIdentifier) {
  auto content = contentView();
  content->addSubview(avatarImageView());
  content->addSubview(doctorHeaderLabel());
  content->addSubview(likesImageView());
  content->addSubview(likesLabel());
  content->addSubview(popularityImageView());
  content->addSubview(popularityLabel());
  content->addSubview(newMsgImageView());
  content->addSubview(newMsgLabel());
}

const std::shared_ptr<kit::ImageView>& KSMedicalDoctorListCell::avatarImageView() {
  if (!avatarImageView_) {
    avatarImageView_ = std::make_shared<kit::ImageView>(kit::Rect{10, 16, 40, 40});
    // Half of the 40-point side makes the photograph a circle; without the clipping below the
    // picture would keep its square corners.
    avatarImageView_->layer()->setCornerRadius(20);
    avatarImageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
    avatarImageView_->setBackgroundColor(kit::Color::lightGrayColor());
    avatarImageView_->setClipsToBounds(true);
  }
  return avatarImageView_;
}

const std::shared_ptr<kit::RichTextLabel>& KSMedicalDoctorListCell::doctorHeaderLabel() {
  if (!doctorHeaderLabel_) {
    doctorHeaderLabel_ =
        std::make_shared<kit::RichTextLabel>(kit::Rect{avatarImageView()->frame().maxX() + 10, 6, 230, 40});
    doctorHeaderLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return doctorHeaderLabel_;
}

const std::shared_ptr<kit::ImageView>& KSMedicalDoctorListCell::likesImageView() {
  if (!likesImageView_) {
    const kit::Rect heading = doctorHeaderLabel()->frame();
    likesImageView_ = iconAt("health_doctor_cell_likes", {heading.x(), heading.maxY() + 3});
  }
  return likesImageView_;
}

const std::shared_ptr<kit::Label>& KSMedicalDoctorListCell::likesLabel() {
  if (!likesLabel_) {
    const kit::Rect icon = likesImageView()->frame();
    // The widths are fixed, so a long count doesn't move its neighbours. With an icon 12 wide, the
    // icon spans 60 to 72, this label 73 to 143, and the popularity icon starts at 143.
    likesLabel_ = countLabel({icon.maxX() + 1, icon.y() - 1, 70, 13});
  }
  return likesLabel_;
}

const std::shared_ptr<kit::ImageView>& KSMedicalDoctorListCell::popularityImageView() {
  if (!popularityImageView_) {
    const kit::Rect count = likesLabel()->frame();
    popularityImageView_ = iconAt("health_doctor_cell_popularity", {count.maxX(), count.y()});
  }
  return popularityImageView_;
}

const std::shared_ptr<kit::Label>& KSMedicalDoctorListCell::popularityLabel() {
  if (!popularityLabel_) {
    const kit::Rect icon = popularityImageView()->frame();
    popularityLabel_ = countLabel({icon.maxX(), icon.y(), 70, 13});
  }
  return popularityLabel_;
}

const std::shared_ptr<kit::ImageView>& KSMedicalDoctorListCell::newMsgImageView() {
  if (!newMsgImageView_) {
    const kit::Rect count = popularityLabel()->frame();
    newMsgImageView_ = iconAt("health_doctor_cell_newMsg", {count.maxX(), count.y() - 2});
  }
  return newMsgImageView_;
}

const std::shared_ptr<kit::Label>& KSMedicalDoctorListCell::newMsgLabel() {
  if (!newMsgLabel_) {
    const kit::Rect mark = newMsgImageView()->frame();
    // Starts 8 points before the image's right edge and is 7 wide, so it lies on the image and
    // ends one point inside it.
    newMsgLabel_ = std::make_shared<kit::Label>(kit::Rect{mark.maxX() - 8, mark.y(), 7, 8});
    newMsgLabel_->setFont(kit::Font::systemFontOfSize(5));
    newMsgLabel_->setTextAlignment(kit::TextAlignment::Center);
    newMsgLabel_->setTextColor(kit::Color::whiteColor());
    newMsgLabel_->setBackgroundColor(kit::Color::clearColor());
    newMsgLabel_->setText("99");
  }
  return newMsgLabel_;
}

void KSMedicalDoctorListCell::setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor) {
  // Compared by pointer, and before the move below replaces the stored doctor. A photograph
  // address changed inside the same doctor object doesn't load again.
  const bool another = doctor != doctorModel_;
  doctorModel_ = std::move(doctor);
  if (another) {
    std::optional<kit::URL> url;
    if (doctorModel_ && doctorModel_->imageURL) url = kit::URL::withString(*doctorModel_->imageURL);
    kit::setImageWithURL(avatarImageView(), url, kit::Image::imageNamed("doctor_placeHolder_avatar"));
  }
  likesLabel()->setText(doctorModel_ ? doctorModel_->praiseCount.value_or("") : "");
  popularityLabel()->setText(doctorModel_ ? doctorModel_->popularityCount.value_or("") : "");
  // A missing count and "0" both hide the mark; "3" shows it.
  const bool unread =
      doctorModel_ && doctorModel_->unreadAnswersCount && kit::integerOfText(*doctorModel_->unreadAnswersCount) != 0;
  newMsgImageView()->setHidden(!unread);
  newMsgLabel()->setHidden(!unread);
}

// Reads the stored doctor, so the base `setDoctorModel` has to run first. Job number "1024" with
// the directory prefix gives "工号：1024"; without a doctor the prefix stands alone over an empty
// line.
void KSMedicalDoctorListCell::setHeading(const std::string& prefix) {
  const std::string jobNumber = doctorModel_ ? doctorModel_->jobNumber.value_or("") : "";
  const std::string specialty = doctorModel_ ? doctorModel_->specialtyText.value_or("") : "";
  setHeadingLines(prefix + jobNumber, specialty);
}

// One label holds both lines, parted by the newline inside the markup. Prefix and failure text are
// escaped too, so they can't carry styling of their own.
void KSMedicalDoctorListCell::setHeadingLines(const std::string& first, const std::string& second) {
  // The doctor's texts come from the server: escaped, they stay text.
  doctorHeaderLabel()->setText("<font size=15><b>" + kit::escapeMarkup(first) +
                               "</b>\n</font><font size=14 color='#757575'>" + kit::escapeMarkup(second) + "</font>");
}

void KSMedicalDoctorListCell::setAccessoryType(kit::TableViewCellAccessoryType type) {
  kit::TableViewCell::setAccessoryType(type);
  if (type == kit::TableViewCellAccessoryType::DisclosureIndicator)
    setAccessoryView(std::make_shared<kit::ImageView>(kit::Image::imageNamed("health_doctor_cell_indicator")));
}

KSNormalDoctorCell::KSNormalDoctorCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier)
    : KSMedicalDoctorListCell(style, reuseIdentifier) {
  setBackgroundColor(kit::Color::clearColor());
}

void KSNormalDoctorCell::setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor) {
  // In the other order the heading would show the previous doctor.
  KSMedicalDoctorListCell::setDoctorModel(std::move(doctor));
  setHeading("工号：");
}

KSPersonalDoctorCell::KSPersonalDoctorCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier)
    : KSMedicalDoctorListCell(style, reuseIdentifier) {
  contentView()->addSubview(personalDoctorIndicatorImageView());
  setBackgroundColor(kit::Color::whiteColor());
}

const std::shared_ptr<kit::ImageView>& KSPersonalDoctorCell::personalDoctorIndicatorImageView() {
  if (!personalDoctorIndicatorImageView_) {
    personalDoctorIndicatorImageView_ =
        std::make_shared<kit::ImageView>(kit::Image::imageNamed("health_doctor_cell_personal"));
    const kit::Rect photo = avatarImageView()->frame();
    const double height = personalDoctorIndicatorImageView_->frame().height();
    // Puts the tag's bottom edge on the photograph's top edge: for a tag 12 high the centre is 36
    // - (40 + 12) / 2 = 10, so it spans 4 to 16. A tag higher than 16 would start above the row.
    personalDoctorIndicatorImageView_->setCenter({photo.midX(), photo.midY() - (photo.height() + height) / 2});
  }
  return personalDoctorIndicatorImageView_;
}

void KSPersonalDoctorCell::setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor) {
  KSMedicalDoctorListCell::setDoctorModel(std::move(doctor));
  // The flag is read now; changing it later leaves the heading as it is until the next doctor or
  // failure is set.
  setHeading(isCurrentPersonalDoctor_ ? "我的私人医生：" : "我正在申请的私人医生：");
}

void KSPersonalDoctorCell::showLoadFailure(const std::string& text) {
  // The base version empties the counts and hides the mark without writing a heading; the next
  // line writes it, the prefix alone above the text.
  KSMedicalDoctorListCell::setDoctorModel(nullptr);
  setHeadingLines(isCurrentPersonalDoctor_ ? "我的私人医生：" : "我正在申请的私人医生：", text);
}
