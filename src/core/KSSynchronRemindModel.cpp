#include "core/KSSynchronRemindModel.h"

#include "kit/foundation/shared.h"

std::shared_ptr<KSSynchronRemindModel> KSSynchronRemindModel::sharedInstance() {
  return kit::SharedInstance<KSSynchronRemindModel>::get();
}
