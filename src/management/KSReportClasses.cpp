/*
 * Registers the report screens, headers and cells in the shared class registry, so that nibs and
 * storyboards can create them from a name. It has to run before the first of those nibs is read.
 * Nearly every class is made by the registry's own template; the effect list has a factory because
 * it needs a model from its description.
 */
#include "management/KSReportClasses.h"

#include <mutex>

#include "kit/components/rich_text_label.h"
#include "kit/controllers/nib.h"
#include "management/KSEffectEvaluationListVC.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "management/KSLivingHabitInfoViews.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSPersonalBasicInfoViews.h"
#include "management/KSPersonalInfoHeaderView.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"

void KSRegisterReportClasses() {
  static std::once_flag once;
  // Later calls do nothing, and a thread that arrives during the first call waits until the
  // registry is filled.
  std::call_once(once, [] {
    auto& r = kit::ClassRegistry::shared();
    // The string is what a nib or storyboard looks up, so it has to change together with the name
    // written there.
    r.registerClass<KSPersonalInfoHeaderView>("KSPersonalInfoHeaderView");
    r.registerClass<KSRiskEvaluationDiseaseRiskVC>("KSRiskEvaluationDiseaseRiskVC");
    r.registerClass<KSPersonalBasicInfoViewController>("KSPersonalBasicInfoViewController");
    r.registerClass<KSPersonalBasicDiseaseHeaderView>("KSPersonalBasicDiseaseHeaderView");
    r.registerClass<KSPersonalBasicFoodRiskHeaderView>("KSPersonalBasicFoodRiskHeaderView");
    r.registerClass<KSRiskFactorCollectionViewCell>("KSRiskFactorCollectionViewCell");
    r.registerClass<KSFoodFactorCollectionViewCell>("KSFoodFactorCollectionViewCell");
    r.registerClass<KSPersonalInfoDoctorCommentCell>("KSPersonalInfoDoctorCommentCell");
    r.registerClass<KSLivingHabitInfoViewController>("KSLivingHabitInfoViewController");
    r.registerClass<KSLivingHabitTableViewHeaderView>("KSLivingHabitTableViewHeaderView");
    r.registerClass<KSLivingHabitSectionOneHeaderView>("KSLivingHabitSectionOneHeaderView");
    r.registerClass<KSLivingHabitSectionTwoHeaderView>("KSLivingHabitSectionTwoHeaderView");
    r.registerClass<KSLivingHabitHealthStyleCell>("KSLivingHabitHealthStyleCell");
    r.registerClass<KSLivingHabitHealthAgeCell>("KSLivingHabitHealthAgeCell");
    // A list made by name takes its assess type from the description.
    r.registerClass("KSEffectEvaluationListVC", [](const kit::Value& entry) {
      auto list = std::make_shared<KSEffectEvaluationListVC>(kit::TableViewStyle::Plain);
      auto pager = std::make_shared<KSEffectEvaluationItemModel>();
      // A description without this key, or with a value that is no text, leaves the pager at its
      // default type; the list still gets a pager either way.
      if (const kit::Value* type = kit::find(entry, "effectEvaluationType"); type && type->is_string())
        pager->setEffectEvaluationType(type->get<std::string>());
      list->setEffectEvaluationModel(pager);
      return std::static_pointer_cast<kit::Object>(list);
    });
    // An earlier registration under this short name stays in force. The name differs from the C++
    // class, kit::RichTextLabel.
    if (!r.hasClass("RichTextLabel")) r.registerClass<kit::RichTextLabel>("RichTextLabel");
  });
}
