/*
 * Fills the shared class registry, which maps the names written in storyboards to C++ types, and
 * adds one handler for a property set there. Plain types go through the add template, while views
 * built by initWithCoder get a small factory each. All of it runs inside one call_once, so the
 * names and the handler are registered together.
 */
#include "profile/KSProfileClasses.h"

#include <mutex>

#include "kit/components/placeholder_text_view.h"
#include "kit/controllers/nib.h"
#include "profile/KSFamilyHistoricalInfoPages.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "profile/KSLivingHabitInfoPages.h"
#include "profile/KSPersonalInfoPages.h"
#include "profile/KSSurveyHomeVC.h"

namespace {

// The placeholder of the multi-line inputs.
bool setPlaceholderTextViewProperty(kit::Object& object, const std::string& key, const kit::Value& value,
                                    kit::NibContext&) {
  auto* view = dynamic_cast<kit::PlaceholderTextView*>(&object);
  // True means the placeholder was set. An object of another class, another key or a value that is
  // not text gives false and changes nothing.
  if (!view || key != "placeholder" || !value.is_string()) return false;
  view->setPlaceholder(value.get<std::string>());
  return true;
}

// The name is passed as text and is not derived from T, so renaming a C++ class leaves the
// storyboard name as it is until the string is changed too.
template <class T>
void add(kit::ClassRegistry& registry, const char* name) {
  registry.registerClass<T>(name);
}

}  // namespace

void KSRegisterProfileClasses() {
  static std::once_flag once;
  // Callers on other threads wait here until the first run has finished, so none returns to a
  // half-filled registry.
  std::call_once(once, [] {
    auto& r = kit::ClassRegistry::shared();
    // Screens elsewhere send the member to complete the profile by this name.
    add<KSHistoricalInfoCollectionHomeViewController>(r, "KSHistoricalInfoCollectionHomeViewController");
    add<KSPersonalInfoHomeVC>(r, "KSPersonalInfoHomeVC");
    add<KSLivingHabitInfoHomeVC>(r, "KSLivingHabitInfoHomeVC");
    add<KSFamilyHistoricalInfoHomeVC>(r, "KSFamilyHistoricalInfoHomeVC");
    add<KSPersonalInfo_1_ViewController>(r, "KSPersonalInfo_1_ViewController");
    add<KSPersonalInfo_2_ViewController>(r, "KSPersonalInfo_2_ViewController");
    add<KSPersonalInfo_3_ViewController>(r, "KSPersonalInfo_3_ViewController");
    add<KSLivingHabitInfo_1_TVC>(r, "KSLivingHabitInfo_1_TVC");
    add<KSLivingHabitInfo_2_TVC>(r, "KSLivingHabitInfo_2_TVC");
    add<KSLivingHabitInfo_3_TVC>(r, "KSLivingHabitInfo_3_TVC");
    add<KSLivingHabitInfo_4_TVC>(r, "KSLivingHabitInfo_4_TVC");
    add<KSLivingHabitInfo_5_TVC>(r, "KSLivingHabitInfo_5_TVC");
    add<KSFamilyHistoricalInfo_1_ViewController>(r, "KSFamilyHistoricalInfo_1_ViewController");
    add<KSFamilyHistoricalInfo_2_ViewController>(r, "KSFamilyHistoricalInfo_2_ViewController");
    add<KSCompleteProfileReStoreCell>(r, "KSCompleteProfileReStoreCell");
    add<KSCompleteProfileSelectionButton>(r, "KSCompleteProfileSelectionButton");
    // The cast gives the factories the common return type kit::Object; the pointer still shares
    // ownership of the same view.
    r.registerClass("KSCompleteProfileDashLineViewV", [] {
      return std::static_pointer_cast<kit::Object>(KSCompleteProfileDashLineViewV::initWithCoder());
    });
    r.registerClass("KSCompleteProfileDashLineViewH", [] {
      return std::static_pointer_cast<kit::Object>(KSCompleteProfileDashLineViewH::initWithCoder());
    });
    r.registerClass("KSProfileSlider",
                    [] { return std::static_pointer_cast<kit::Object>(KSProfileSlider::initWithCoder()); });
    r.registerClass("LengthLimitedInputView",
                    [] { return std::static_pointer_cast<kit::Object>(LengthLimitedInputView::initWithCoder()); });
    r.registerClass("KSDateTimePickTextField",
                    [] { return std::static_pointer_cast<kit::Object>(KSDateTimePickTextField::initWithCoder()); });
    // Registered without the kit namespace, unlike the C++ name.
    add<kit::PlaceholderTextView>(r, "PlaceholderTextView");
    r.registerProperties(setPlaceholderTextViewProperty);
  });
}
