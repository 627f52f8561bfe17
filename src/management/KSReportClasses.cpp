#include "management/KSReportClasses.h"

#include <mutex>

#include "kit/controllers/nib.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSPersonalBasicInfoViews.h"
#include "management/KSPersonalInfoHeaderView.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"

void KSRegisterReportClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& r = kit::ClassRegistry::shared();
    r.registerClass<KSPersonalInfoHeaderView>("KSPersonalInfoHeaderView");
    r.registerClass<KSRiskEvaluationDiseaseRiskVC>("KSRiskEvaluationDiseaseRiskVC");
    r.registerClass<KSPersonalBasicInfoViewController>("KSPersonalBasicInfoViewController");
    r.registerClass<KSPersonalBasicDiseaseHeaderView>("KSPersonalBasicDiseaseHeaderView");
    r.registerClass<KSPersonalBasicFoodRiskHeaderView>("KSPersonalBasicFoodRiskHeaderView");
    r.registerClass<KSRiskFactorCollectionViewCell>("KSRiskFactorCollectionViewCell");
    r.registerClass<KSFoodFactorCollectionViewCell>("KSFoodFactorCollectionViewCell");
    r.registerClass<KSPersonalInfoDoctorCommentCell>("KSPersonalInfoDoctorCommentCell");
  });
}
