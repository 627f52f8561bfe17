#pragma once
// A picture source the test scripts: which of library and camera the device
// has, the library's pictures and what the camera takes. Installed in place
// of the desktop's folder; the destructor puts the desktop's back.
#include <memory>
#include <vector>

#include "kit/components/image_picker.h"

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
  std::vector<kit::ImagePtr> libraryPictures() const override { return library; }
  kit::ImagePtr takePicture() override { return cameraPicture; }

  bool hasLibrary = true;
  bool hasCamera = false;
  std::vector<kit::ImagePtr> library;
  kit::ImagePtr cameraPicture;
};

}  // namespace kstest
