#pragma once
// A picture source the test scripts: which of library and camera the device
// has, the library's pictures (as their files' bytes) and what the camera
// takes. Installed in place of the desktop's folder; the destructor puts the
// desktop's back. It counts the pictures it decodes, and those it was asked
// to decode that were no longer wanted when their turn came.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/components/image_picker.h"
#include "kit/graphics/image_decoder.h"

namespace kstest {

class ScriptedPictureSource final : public kit::PictureSource {
 public:
  static std::shared_ptr<ScriptedPictureSource> install() {
    auto source = std::make_shared<ScriptedPictureSource>();
    kit::PictureSource::setCurrent(source);
    return source;
  }
  static void uninstall() { kit::PictureSource::setCurrent(nullptr); }

  bool isSourceTypeAvailable(kit::ImagePickerSourceType type) const override {
    return type == kit::ImagePickerSourceType::Camera ? hasCamera : hasLibrary;
  }
  // Named by their positions.
  std::vector<kit::LibraryPicture> libraryPictures() const override {
    std::vector<kit::LibraryPicture> pictures;
    for (size_t i = 0; i < library.size(); ++i) pictures.push_back({std::to_string(i), library[i].size()});
    return pictures;
  }
  kit::ImagePtr decodePicture(const kit::LibraryPicture& picture,
                              const kit::ImageDecodeOptions& options) const override {
    {
      std::unique_lock lock(holdMutex_);
      asked_.push_back(std::stoul(picture.name));
      const bool& held = options.embeddedThumbnail ? holdingThumbnails_ : holding_;
      ++waiting_;
      released_.wait(lock, [&] { return !held; });
      --waiting_;
    }
    if (kit::decodeCancelled(options)) ++cancelled;
    ++decodes;
    const size_t i = std::stoul(picture.name);
    return i < library.size() ? kit::decodeImage(library[i], options) : nullptr;
  }
  kit::ImagePtr takePicture() override { return cameraPicture; }

  // While held, a whole picture (a chosen one, not a thumbnail) is read
  // only once let go: a photo that takes long to read.
  void holdPictures(bool hold) {
    {
      std::lock_guard lock(holdMutex_);
      holding_ = hold;
    }
    released_.notify_all();
  }
  // The same for thumbnails: decodes under way that take long.
  void holdThumbnails(bool hold) {
    {
      std::lock_guard lock(holdMutex_);
      holdingThumbnails_ = hold;
    }
    released_.notify_all();
  }
  // The pictures asked for, by position, in the order they were asked.
  std::vector<size_t> asked() const {
    std::lock_guard lock(holdMutex_);
    return asked_;
  }
  // Decodes waiting to be let go now.
  size_t held() const {
    std::lock_guard lock(holdMutex_);
    return waiting_;
  }

  bool hasLibrary = true;
  bool hasCamera = false;
  std::vector<std::string> library;
  kit::ImagePtr cameraPicture;
  mutable std::atomic<size_t> decodes{0};
  mutable std::atomic<size_t> cancelled{0};  // of the decodes, those no longer wanted

 private:
  mutable std::mutex holdMutex_;
  mutable std::condition_variable released_;
  bool holding_ = false;
  bool holdingThumbnails_ = false;
  mutable size_t waiting_ = 0;
  mutable std::vector<size_t> asked_;
};

}  // namespace kstest
