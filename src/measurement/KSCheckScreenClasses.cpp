/*
 * Ties class-name strings to the five measuring controllers and one custom view in the shared
 * class registry, so KSRegisterCheckScreenClasses has to run before these classes are looked up by
 * name.
 */
#include "measurement/KSCheckScreenClasses.h"

#include "kit/controllers/nib.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"

void KSRegisterCheckScreenClasses() {
  namespace cls = KSCheckScreenClass;
  auto& registry = kit::ClassRegistry::shared();
  registry.registerClass<KSBloodPressureCheckViewController>(cls::kBloodPressure);
  registry.registerClass<KSBloodGlucoseCheckViewController>(cls::kBloodGlucose);
  registry.registerClass<KSBloodOxygenCheckViewController>(cls::kBloodOxygen);
  registry.registerClass<KSTemperatureCheckViewController>(cls::kTemperature);
  registry.registerClass<KSWeightCheckViewController>(cls::kWeight);
  // Registered by literal, so the string must match the name written in the nib.
  registry.registerClass<KSBodyCompositionView>("KSBodyCompositionView");
}
