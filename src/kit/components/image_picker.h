#pragma once
// Picking a picture: the image picker shows the pictures of a picture
// source's library (or its camera) and tells its delegate which one was
// chosen, or that the member cancelled. With editing allowed the chosen
// picture is also handed over cut to the largest centred square, as the
// platform's square crop leaves it when nothing is moved. The picker never
// dismisses itself; its delegate does.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "kit/controllers/view_controller.h"
#include "kit/graphics/image.h"

namespace kit {

class ScrollView;

enum class ImagePickerSourceType { PhotoLibrary, Camera };

// Where pictures come from. The desktop has a folder of pictures and no
// camera; tests put a scripted source in its place.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual bool isSourceTypeAvailable(ImagePickerSourceType type) const = 0;
  // The library's pictures, in the order they are shown. Called on the pool:
  // reading and decoding them never holds the main thread.
  virtual std::vector<ImagePtr> libraryPictures() const = 0;
  // What the camera sees now; nothing without a camera.
  virtual ImagePtr takePicture() = 0;

  // The source pickers use: a FolderPictureSource on the data root's
  // "Pictures" folder unless set.
  static std::shared_ptr<PictureSource> current();
  static void setCurrent(std::shared_ptr<PictureSource> source);
};

// The picture files of a folder (the decoded formats of the list in
// kit/graphics/image_decoder.h, by extension), by name, decoded upright
// within the pixel budget to no larger than `maxPixels` (the screen, the
// largest a picture is shown at; empty: the budget alone); the library is
// there while the folder is. No camera.
class FolderPictureSource final : public PictureSource {
 public:
  // A file larger than this is not read.
  static constexpr uintmax_t kMaxFileBytes = 32 << 20;
  explicit FolderPictureSource(std::filesystem::path folder, Size maxPixels = {})
      : folder_(std::move(folder)), maxPixels_(maxPixels) {}
  bool isSourceTypeAvailable(ImagePickerSourceType type) const override;
  std::vector<ImagePtr> libraryPictures() const override;
  ImagePtr takePicture() override { return nullptr; }

 private:
  std::filesystem::path folder_;
  Size maxPixels_;
};

class ImagePickerController;

struct ImagePickerInfo {
  ImagePtr originalImage;
  ImagePtr editedImage;  // only with editing allowed
};

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerInfo&) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
 public:
  static bool isSourceTypeAvailable(ImagePickerSourceType type);
  // The largest centred square of the picture.
  static ImagePtr squareCrop(const ImagePtr& image);
  // The thumbnails' pixels: a thumbnail is made at the size it is drawn.
  const std::vector<ImagePtr>& thumbnails() const { return thumbnails_; }

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allowed) { allowsEditing_ = allowed; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // What the member does: choose a picture of the shown library (or take
  // one with the camera), or cancel. The picker's buttons call these.
  void pickPicture(const ImagePtr& picture);
  void takePicture();
  void cancel();

  // The library's grid fills once its pictures are decoded, on a later turn.
  void loadView() override;

  static constexpr double kThumbnailSide = 75;
  static constexpr int kThumbnailTagBase = 1000;  // + the picture's position

 private:
  ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  void fillGrid(ScrollView& grid);

  std::vector<ImagePtr> pictures_;
  std::vector<ImagePtr> crops_;       // the square crop of each picture
  std::vector<ImagePtr> thumbnails_;  // each crop at the size the grid shows it
};

}  // namespace kit
