#include "kit/components/image_picker.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "kit/foundation/paths.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/image_decoder.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/scroll_view.h"
#include "kit/views/window.h"

namespace kit {

namespace {

std::mutex sourceMutex;
std::shared_ptr<PictureSource> currentSource;

bool isPictureFile(const std::filesystem::path& path) {
  return isDecodedFormat(imageFormatForFileName(path.filename().string()));
}

constexpr double kBarHeight = 64;  // status bar and title bar

}  // namespace

std::shared_ptr<PictureSource> PictureSource::current() {
  std::lock_guard lock(sourceMutex);
  if (!currentSource) {
    const auto screen = Screen::mainScreen();
    const Size size = screen->bounds().size;
    currentSource = std::make_shared<FolderPictureSource>(
        paths::dataRoot() / "Pictures",
        Size{std::ceil(size.width * screen->scale()), std::ceil(size.height * screen->scale())});
  }
  return currentSource;
}

void PictureSource::setCurrent(std::shared_ptr<PictureSource> source) {
  std::lock_guard lock(sourceMutex);
  currentSource = std::move(source);
}

bool FolderPictureSource::isSourceTypeAvailable(ImagePickerSourceType type) const {
  std::error_code ec;
  return type == ImagePickerSourceType::PhotoLibrary && std::filesystem::is_directory(folder_, ec);
}

std::vector<ImagePtr> FolderPictureSource::libraryPictures() const {
  KS_ASSERT_OFF_MAIN_QUEUE();
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && isPictureFile(it->path())) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::vector<ImagePtr> pictures;
  for (const auto& file : files) {
    // Files that are not pictures after all, or too large to show, are left out.
    const auto bytes = paths::readWholeFile(file, kMaxFileBytes);
    if (!bytes) continue;
    if (ImagePtr image = decodeImage(*bytes, maxPixels_)) pictures.push_back(image);
  }
  return pictures;
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
  return PictureSource::current()->isSourceTypeAvailable(type);
}

ImagePtr ImagePickerController::squareCrop(const ImagePtr& image) {
  if (!image) return nullptr;
  const Size size = image->size();
  const double side = std::min(size.width, size.height);
  return Image::imageWithSize({side, side}, false, image->scale(), [&](Canvas& canvas) {
    canvas.drawImage(*image, {-(size.width - side) / 2, -(size.height - side) / 2, size.width, size.height});
  });
}

void ImagePickerController::pickPicture(const ImagePtr& picture) {
  if (!picture) return;
  ImagePickerInfo info;
  info.originalImage = picture;
  if (allowsEditing_) {
    // A library picture's crop was made with its thumbnail, off the main thread.
    auto shown = std::find(pictures_.begin(), pictures_.end(), picture);
    info.editedImage =
        shown != pictures_.end() ? crops_[static_cast<size_t>(shown - pictures_.begin())] : squareCrop(picture);
  }
  if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::takePicture() { pickPicture(PictureSource::current()->takePicture()); }

void ImagePickerController::cancel() {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::loadView() {
  const Rect bounds = Screen::mainScreen()->bounds();
  auto root = std::make_shared<View>(bounds);
  const bool camera = sourceType_ == ImagePickerSourceType::Camera;
  root->setBackgroundColor(camera ? Color::blackColor() : Color::whiteColor());

  auto bar = std::make_shared<View>(Rect{0, 0, bounds.size.width, kBarHeight});
  bar->setBackgroundColor(Color::white(0.97));
  auto title = std::make_shared<Label>(Rect{80, 20, bounds.size.width - 160, 44});
  title->setText(camera ? "拍照" : "照片");
  title->setFont(Font::boldSystemFontOfSize(17));
  title->setTextAlignment(TextAlignment::Center);
  bar->addSubview(title);
  auto cancelButton = Button::buttonWithType(ButtonType::System);
  cancelButton->setFrame({bounds.size.width - 70, 20, 60, 44});
  cancelButton->setTitle("取消");
  std::weak_ptr<ImagePickerController> weak = sharedAs<ImagePickerController>();
  cancelButton->addAction(
      [weak](Control&) {
        if (auto self = weak.lock()) self->cancel();
      },
      ControlEventTouchUpInside);
  bar->addSubview(cancelButton);
  root->addSubview(bar);

  if (camera) {
    auto shutter = Button::buttonWithType(ButtonType::Custom);
    shutter->setFrame({(bounds.size.width - 66) / 2, bounds.size.height - 90, 66, 66});
    shutter->setBackgroundColor(Color::whiteColor());
    shutter->layer()->setCornerRadius(33);
    shutter->addAction(
        [weak](Control&) {
          if (auto self = weak.lock()) self->takePicture();
        },
        ControlEventTouchUpInside);
    root->addSubview(shutter);
  } else {
    auto grid = std::make_shared<ScrollView>(Rect{0, kBarHeight, bounds.size.width, bounds.size.height - kBarHeight});
    root->addSubview(grid);
    // Read, decoded, cropped and shrunk to the grid's size on the pool; the
    // grid fills when they are ready.
    struct Library {
      std::vector<ImagePtr> pictures, crops, thumbnails;
    };
    decodeInBackground<Library>(
        [source = PictureSource::current(), scale = Screen::mainScreen()->scale()] {
          Library library{source->libraryPictures(), {}, {}};
          for (const auto& picture : library.pictures) {
            ImagePtr crop = squareCrop(picture);
            library.crops.push_back(crop);
            library.thumbnails.push_back(
                Image::imageWithSize({kThumbnailSide, kThumbnailSide}, false, scale, [&](Canvas& canvas) {
                  if (crop) canvas.drawImage(*crop, {0, 0, kThumbnailSide, kThumbnailSide});
                }));
          }
          return library;
        },
        [weak, grid = std::weak_ptr<ScrollView>(grid)](Library library) {
          auto self = weak.lock();
          if (!self) return;
          self->pictures_ = std::move(library.pictures);
          self->crops_ = std::move(library.crops);
          self->thumbnails_ = std::move(library.thumbnails);
          if (auto shown = grid.lock()) self->fillGrid(*shown);
        });
  }
  setView(root);
}

void ImagePickerController::fillGrid(ScrollView& grid) {
  const Rect bounds = Screen::mainScreen()->bounds();
  std::weak_ptr<ImagePickerController> weak = sharedAs<ImagePickerController>();
  const double gap = 4;
  const int columns = 4;
  for (size_t i = 0; i < pictures_.size(); ++i) {
    const double x = gap + (i % columns) * (kThumbnailSide + gap);
    const double y = gap + (i / columns) * (kThumbnailSide + gap);
    auto thumb = Button::buttonWithType(ButtonType::Custom);
    thumb->setFrame({x, y, kThumbnailSide, kThumbnailSide});
    thumb->setTag(kThumbnailTagBase + static_cast<int>(i));
    thumb->setBackgroundImage(thumbnails_[i]);
    thumb->addAction(
        [weak, i](Control&) {
          if (auto self = weak.lock()) self->pickPicture(self->pictures_[i]);
        },
        ControlEventTouchUpInside);
    grid.addSubview(thumb);
  }
  const size_t rows = (pictures_.size() + columns - 1) / columns;
  grid.setContentSize({bounds.size.width, gap + rows * (kThumbnailSide + gap)});
}

}  // namespace kit
