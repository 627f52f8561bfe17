#pragma once
// The title header of the report screens (from the nib
// "PersonalInfoHeaderView"): the member's name, gender, age and code.
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

class KSPersonalInfoHeaderView : public kit::View, public kit::NibConnectable {
 public:
  explicit KSPersonalInfoHeaderView(const kit::Rect& frame = {});
  // The nib's first object, loaded with `owner`; fails loudly when the nib is missing.
  static std::shared_ptr<KSPersonalInfoHeaderView> loadFromNib(const std::shared_ptr<kit::Object>& owner);

  std::shared_ptr<kit::Label> nameLabel() const { return nameLabel_.lock(); }
  std::shared_ptr<kit::Label> genderLabel() const { return genderLabel_.lock(); }
  std::shared_ptr<kit::Label> ageLabel() const { return ageLabel_.lock(); }
  std::shared_ptr<kit::Label> codeLabel() const { return codeLabel_.lock(); }

  // Name, gender and code of the signed-in member.
  void showCurrentMember();

 private:
  std::weak_ptr<kit::Label> nameLabel_, genderLabel_, ageLabel_, codeLabel_;
};
