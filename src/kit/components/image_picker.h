#pragma once
// Picking a picture: the image picker shows the pictures of a picture
// source's library (or its camera) and tells its delegate which one was
// chosen, or that the member cancelled. With editing allowed the chosen
// picture is also handed over cut to the largest centred square, as the
// platform's square crop leaves it when nothing is moved. The picker never
// dismisses itself; its delegate does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/view_controller.h"
#include "kit/graphics/image.h"
#include "kit/graphics/image_size.h"

namespace kit {

enum class ImagePickerSourceType { PhotoLibrary, Camera };

// One picture of a library as listed: what the source knows it by and the
// bytes it takes where it is kept. Nothing of it is read to list it.
struct LibraryPicture {
  std::string name;
  uintmax_t bytes = 0;
};

// Where pictures come from. The desktop has a folder of pictures and no
// camera; tests put a scripted source in its place.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual bool isSourceTypeAvailable(ImagePickerSourceType type) const = 0;
  // The library's pictures in the order they are shown, listed, not read.
  // Called on the pool.
  virtual std::vector<LibraryPicture> libraryPictures() const = 0;
  // One of them read and decoded upright for `options` (decodeImage, within
  // its budget); nothing when it is no picture (any more), or once
  // options.cancelled is set. Called on the pool.
  virtual ImagePtr decodePicture(const LibraryPicture& picture, const ImageDecodeOptions& options) const = 0;
  // What the camera sees now; nothing without a camera.
  virtual ImagePtr takePicture() = 0;

  // The source pickers use: a FolderPictureSource on the data root's
  // "Pictures" folder unless set.
  static std::shared_ptr<PictureSource> current();
  static void setCurrent(std::shared_ptr<PictureSource> source);
};

// The picture files of a folder (the decoded formats of the list in
// kit/graphics/image_decoder.h, by extension), by name; the library is there
// while the folder is. Files over kMaxFileBytes are left out as they are
// listed, and at most kMaxPictures are listed (the first by name). No camera.
class FolderPictureSource final : public PictureSource {
 public:
  static constexpr uintmax_t kMaxFileBytes = 32 << 20;
  static constexpr size_t kMaxPictures = 100000;
  // How far into a file its embedded thumbnail is looked for: an Exif
  // block is at most 64 KB and comes first.
  static constexpr size_t kEmbeddedThumbnailReach = 128 << 10;
  explicit FolderPictureSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
  bool isSourceTypeAvailable(ImagePickerSourceType type) const override;
  std::vector<LibraryPicture> libraryPictures() const override;
  ImagePtr decodePicture(const LibraryPicture& picture, const ImageDecodeOptions& options) const override;
  ImagePtr takePicture() override { return nullptr; }

 private:
  std::filesystem::path folder_;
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

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allowed) { allowsEditing_ = allowed; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // What the member does: choose a picture (a library's is chosen by
  // tapping its cell), take one with the camera, or cancel.
  void pickPicture(const ImagePtr& picture);
  void takePicture();
  void cancel();

  // The library is listed on the pool and its grid filled on a later turn.
  // A cell's thumbnail is decoded on the pool, at the size the cell shows it
  // (from the photo's embedded copy when that will do), when the cell comes
  // into view (the cells that came last first), and let go when the cell
  // leaves it (its decode, if under way, stops then, so the cells in view
  // go first); the thumbnails shown lately are kept apart, within
  // kRecentThumbnailBytes, so a cell scrolled back shows at once. A chosen
  // picture is decoded no larger than the screen before the delegate hears
  // of it; meanwhile the progress overlay covers the grid at once and takes
  // its taps (取消 stays open). A file that turns out to be no picture keeps
  // its cell empty and cannot be chosen. Closed, the picker stops its
  // decodes under way; what they freed goes back to the system once the
  // last of them has ended, however the grid was scrolled or closed.
  void loadView() override;
  // Decoded bytes the grid's cells hold now.
  size_t thumbnailBytes() const;
  // Decoded bytes of the thumbnails kept for scrolling back.
  size_t recentThumbnailBytes() const;

  static constexpr double kThumbnailSide = 75;
  static constexpr int kThumbnailTagBase = 1000;  // + the picture's position
  // Thumbnails decoded at once; the others wait for their turn.
  static constexpr size_t kMaxThumbnailDecodes = 4;
  // About three screenfuls of thumbnails at scale 2.
  static constexpr size_t kRecentThumbnailBytes = size_t{8} << 20;

 private:
  class LibraryGrid;
  void finishPicking(const ImagePtr& original, const ImagePtr& edited);

  ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  bool cancelled_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<LibraryGrid> grid_;
};

}  // namespace kit
