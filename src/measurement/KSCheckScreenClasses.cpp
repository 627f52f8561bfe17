#include "measurement/KSCheckScreenClasses.h"

#include "kit/controllers/nib.h"
#include "measurement/KSBloodPressureCheckViewController.h"

void KSRegisterCheckScreenClasses() {
  auto& registry = kit::ClassRegistry::shared();
  registry.registerClass<KSBloodPressureCheckViewController>(KSCheckScreenClass::kBloodPressure);
}
