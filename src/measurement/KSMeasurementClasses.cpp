#include "measurement/KSMeasurementClasses.h"

#include <mutex>

#include "kit/components/rich_text_label.h"
#include "kit/controllers/nib.h"
#include "measurement/KSBLEConnectionProgressView.h"
#include "measurement/KSBloodOxygenWaveBoardView.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSCheckScreenClasses.h"
#include "measurement/KSDataInputConfigTableViewController.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSECGWaveBoardView.h"
#include "measurement/KSExerciseCheckViewController.h"
#include "measurement/KSHealthCheckHomeViewController.h"
#include "measurement/KSWaveReviews.h"
#include "measurement/LockLabelView.h"
#include "ui/KSProgressView.h"

namespace {

void registerViews(kit::ClassRegistry& registry) {
  registry.registerClass("KSBLEConnectionProgressView", [] {
    return std::static_pointer_cast<kit::Object>(std::make_shared<KSBLEConnectionProgressView>());
  });
  // The bar takes its shape from the frame it is made with.
  registry.registerClass("KSProgressView", [](const kit::Value& entry) {
    kit::Rect frame;
    if (const kit::Value* properties = kit::find(entry, "properties"))
      if (const kit::Value* f = kit::find(*properties, "frame"))
        if (auto r = kit::nibRectFromValue(*f)) frame = *r;
    return std::static_pointer_cast<kit::Object>(KSProgressView::initWithCoder(frame));
  });
  registry.registerClass("KSLockScreenView",
                         [] { return std::static_pointer_cast<kit::Object>(std::make_shared<KSLockScreenView>()); });
  registry.registerClass("LockLabelView",
                         [] { return std::static_pointer_cast<kit::Object>(LockLabelView::initWithCoder()); });
  if (!registry.hasClass("RichTextLabel"))
    registry.registerClass(
        "RichTextLabel", [] { return std::static_pointer_cast<kit::Object>(std::make_shared<kit::RichTextLabel>()); });
}

// The home, the container and the settings screen, by class name. The
// container makes its check screens through the registry as well (they are
// registered by KSRegisterCheckScreenClasses); a check screen not registered
// yet is a bare check screen there.
void registerScreens(kit::ClassRegistry& registry) {
  registry.registerClass<KSHealthCheckHomeViewController>("KSHealthCheckHomeViewController");
  KSHealthCheckHomeViewController::registerProperties();
  registry.registerClass("KSCheckItemHomeViewController", [] {
    return std::static_pointer_cast<kit::Object>(KSCheckItemHomeViewController::initWithDefaultCheckType());
  });
  registry.registerClass<KSMultiFunCheckViewController>("KSMultiFunCheckViewController");
  // The style the opener asks for ("plain" from the settings row).
  registry.registerClass(
      "KSDataInputConfigTableViewController", kit::ClassRegistry::SpecFactory([](const kit::Value& entry) {
        const kit::Value* style = entry.is_object() ? kit::find(entry, "style") : nullptr;
        const bool grouped = style && style->is_string() && style->get<std::string>() == "grouped";
        return std::static_pointer_cast<kit::Object>(KSDataInputConfigTableViewController::initWithStyle(
            grouped ? kit::TableViewStyle::Grouped : kit::TableViewStyle::Plain));
      }));
}

}  // namespace

void KSMeasurementRegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = kit::ClassRegistry::shared();
    registerViews(registry);
    KSRegisterCheckScreenClasses();
    KSECGCheckViewController::registerClass();
    registerScreens(registry);
    KSExerciseCheckViewController::registerClass();
    registry.registerClass<KSBloodOxygenWaveBoardView>("KSBloodOxygenWaveBoardView");
    registry.registerClass<KSECGWaveBoardView>("KSECGWaveBoardView");
    // The health-history home makes the wave reviews by these names.
    KSBloodOxygenReviewVC::registerClass();
    KSECGWaveReviewViewController::registerClass();
  });
}
