#pragma once
// The rows that show one doctor: the photograph, a two-line heading (job
// number in bold, specialties in grey), the praise and popularity counts and
// the new-message mark. `KSNormalDoctorCell` is a directory row;
// `KSPersonalDoctorCell` heads the doctors tab with the personal doctor or
// the doctor being applied for. Each view is made on first use, placed
// relative to the one before it.
#include <memory>

#include "core/KSMedicalDoctorModel.h"
#include "kit/components/rich_text_label.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

class KSMedicalDoctorListCell : public kit::TableViewCell {
 public:
  KSMedicalDoctorListCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier);

  const std::shared_ptr<KSMedicalDoctorModel>& doctorModel() const { return doctorModel_; }
  // Loads the photograph only for another doctor object; the counts and the
  // mark follow the doctor every time.
  virtual void setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor);

  const std::shared_ptr<kit::RichTextLabel>& doctorHeaderLabel();
  const std::shared_ptr<kit::ImageView>& avatarImageView();
  const std::shared_ptr<kit::Label>& likesLabel();
  const std::shared_ptr<kit::ImageView>& likesImageView();
  const std::shared_ptr<kit::Label>& popularityLabel();
  const std::shared_ptr<kit::ImageView>& popularityImageView();
  const std::shared_ptr<kit::Label>& newMsgLabel();
  const std::shared_ptr<kit::ImageView>& newMsgImageView();

  // The disclosure indicator shows the tab's own chevron.
  void setAccessoryType(kit::TableViewCellAccessoryType type);

 protected:
  // The heading with its first line: "<prefix><job number>" over the specialties.
  void setHeading(const std::string& prefix);
  // A bold first line over a grey second one; both are shown as text.
  void setHeadingLines(const std::string& first, const std::string& second);

 private:
  std::shared_ptr<KSMedicalDoctorModel> doctorModel_;
  std::shared_ptr<kit::RichTextLabel> doctorHeaderLabel_;
  std::shared_ptr<kit::ImageView> avatarImageView_, likesImageView_, popularityImageView_, newMsgImageView_;
  std::shared_ptr<kit::Label> likesLabel_, popularityLabel_, newMsgLabel_;
};

class KSNormalDoctorCell : public KSMedicalDoctorListCell {
 public:
  KSNormalDoctorCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier);
  void setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor) override;
};

class KSPersonalDoctorCell : public KSMedicalDoctorListCell {
 public:
  KSPersonalDoctorCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier);

  // Set before the doctor: YES for the personal doctor, NO for the doctor applied to.
  bool isCurrentPersonalDoctor() const { return isCurrentPersonalDoctor_; }
  void setIsCurrentPersonalDoctor(bool personal) { isCurrentPersonalDoctor_ = personal; }
  void setDoctorModel(std::shared_ptr<KSMedicalDoctorModel> doctor) override;
  // No doctor: the heading says why the doctor could not be loaded.
  void showLoadFailure(const std::string& text);

  // The tag on top of the photograph.
  const std::shared_ptr<kit::ImageView>& personalDoctorIndicatorImageView();

 private:
  bool isCurrentPersonalDoctor_ = false;
  std::shared_ptr<kit::ImageView> personalDoctorIndicatorImageView_;
};
