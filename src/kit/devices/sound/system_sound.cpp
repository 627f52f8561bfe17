/*
 * Takes the instance from SharedInstance, so plays share one record.
 */
#include "kit/devices/sound/system_sound.h"

#include "kit/foundation/shared.h"

namespace kit {

std::shared_ptr<SystemSound> SystemSound::shared() { return SharedInstance<SystemSound>::get(); }

}  // namespace kit
