#pragma once
// The platform's short system sounds, played by number. This desktop plays
// none of them: each play is recorded in order, so that what the
// application would have sounded can be read back.
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/foundation/object.h"

namespace kit {

using SystemSoundID = uint32_t;

class SystemSound : public Object {
 public:
  static std::shared_ptr<SystemSound> shared();

  void play(SystemSoundID sound) { played_.push_back(sound); }
  // Every sound played so far, oldest first.
  const std::vector<SystemSoundID>& playedSounds() const { return played_; }

 private:
  std::vector<SystemSoundID> played_;
};

// Plays the sound through the shared player.
inline void playSystemSound(SystemSoundID sound) { SystemSound::shared()->play(sound); }

}  // namespace kit
