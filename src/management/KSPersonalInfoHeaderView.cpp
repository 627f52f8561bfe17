/*
 * Builds the member's line from a nib, or an empty strip when that fails, and fills in the name,
 * gender and code of the signed-in member. The age is bound here but left to the screens, as it
 * comes with the report.
 */
#include "management/KSPersonalInfoHeaderView.h"

#include <cstdio>

#include "core/KSUserModel.h"

KSPersonalInfoHeaderView::KSPersonalInfoHeaderView(const kit::Rect& frame) : kit::View(frame) {
  // The outlet names must match those in the nib.
  bindOutlet("nameLabel", nameLabel_);
  bindOutlet("genderLabel", genderLabel_);
  bindOutlet("ageLabel", ageLabel_);
  bindOutlet("codeLabel", codeLabel_);
}

std::shared_ptr<KSPersonalInfoHeaderView> KSPersonalInfoHeaderView::loadFromNib(
    const std::shared_ptr<kit::Object>& owner) {
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed("PersonalInfoHeaderView", owner, &error);
  std::shared_ptr<KSPersonalInfoHeaderView> header;
  if (contents && !contents->topLevelObjects.empty())
    header = std::dynamic_pointer_cast<KSPersonalInfoHeaderView>(contents->topLevelObjects.front());
  if (!header) {
    // The screens still show their reports without the member's line.
    std::fprintf(stderr, "PersonalInfoHeaderView: %s\n", error ? error->failureReason.c_str() : "no header");
    // No outlet is connected on this one, so showCurrentMember skips its labels; its 30 points of
    // height still set where the table below starts.
    header = std::make_shared<KSPersonalInfoHeaderView>(kit::Rect{0, 0, 320, 30});
  }
  return header;
}

void KSPersonalInfoHeaderView::showCurrentMember() {
  auto user = KSUserModel::currentUser();
  if (auto l = nameLabel()) l->setText(KSUserModel::text(user->userName));
  if (auto l = genderLabel()) l->setText(KSUserModel::genderText(user->gender));
  if (auto l = codeLabel()) l->setText(KSUserModel::text(user->accountCode));
}
