#include "kit/components/image_picker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "kit/components/progress_hud.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"

namespace kit {

namespace {

std::mutex sourceMutex;
std::shared_ptr<PictureSource> currentSource;

bool isPictureFile(const std::filesystem::path& path) {
  return isDecodedFormat(imageFormatForFileName(path.filename().string()));
}

constexpr double kBarHeight = 64;  // status bar and title bar
constexpr double kGap = 4;
constexpr const char* kThumbnailCell = "thumbnail";

// A cell of the library's grid: the thumbnail of one picture, empty while
// it is decoded or when the file is no picture. Out of the grid, or taken
// for another picture, it lets its thumbnail go, and says which picture it
// no longer shows.
class ThumbnailCell final : public CollectionViewCell {
 public:
  // Grey while its thumbnail is decoded, or for good when there is none.
  explicit ThumbnailCell(const Rect& frame = {}) : CollectionViewCell(frame) { setBackgroundColor(Color::white(0.92)); }
  // The library position of the picture shown, if any.
  std::optional<size_t> item() const { return item_; }
  void show(size_t item) {
    letGo();
    item_ = item;
  }
  ImagePtr thumbnail() const { return imageView_ ? imageView_->image() : nullptr; }
  void setThumbnail(ImagePtr image) { imageView()->setImage(std::move(image)); }
  void setOnLetGo(std::function<void(size_t item)> onLetGo) { onLetGo_ = std::move(onLetGo); }

  void prepareForReuse() override {
    CollectionViewCell::prepareForReuse();
    letGo();
  }
  void didMoveToSuperview() override {
    CollectionViewCell::didMoveToSuperview();
    if (!superview()) letGo();
  }
  void layoutSubviews() override {
    CollectionViewCell::layoutSubviews();
    imageView()->setFrame(contentView()->bounds());
  }

 private:
  void letGo() {
    const std::optional<size_t> shown = std::exchange(item_, std::nullopt);
    if (imageView_) imageView_->setImage(nullptr);
    if (shown && onLetGo_) onLetGo_(*shown);
  }
  const std::shared_ptr<ImageView>& imageView() {
    if (!imageView_) {
      imageView_ = std::make_shared<ImageView>(contentView()->bounds());
      contentView()->addSubview(imageView_);
    }
    return imageView_;
  }
  std::optional<size_t> item_;
  std::shared_ptr<ImageView> imageView_;
  std::function<void(size_t)> onLetGo_;
};

// A picture's thumbnail, `side` points square at `scale`: decoded to cover
// the square, then cut to it; nothing once `cancelled` is set. On the pool.
ImagePtr thumbnailOf(const PictureSource& source, const LibraryPicture& picture, double side, double scale,
                     std::shared_ptr<const std::atomic<bool>> cancelled) {
  ImageDecodeOptions options;
  options.cancelled = std::move(cancelled);
  if (decodeCancelled(options)) return nullptr;
  options.maxPixels = {std::ceil(side * scale), std::ceil(side * scale)};
  options.fit = ImageFit::Cover;
  options.embeddedThumbnail = true;
  const ImagePtr decoded = source.decodePicture(picture, options);
  if (!decoded) return nullptr;
  return Image::imageWithSize({side, side}, false, scale, [&](Canvas& canvas) {
    canvas.drawImage(*decoded, rectForContentMode(ContentMode::ScaleAspectFill, decoded->size(), {0, 0, side, side}));
  });
}

}  // namespace

// The library's grid: its data source and delegate, and the thumbnails its
// cells wait for, decoded a few at a time, the cells that came into view
// last first: as the member scrolls they stay in view longest, while those
// that came first are about to leave. A decode whose picture no cell shows
// any more (scrolled away, or the grid gone) is cancelled, so its place
// goes to the cells in view.
class ImagePickerController::LibraryGrid final : public Object,
                                                 public CollectionViewDataSource,
                                                 public CollectionViewDelegate {
 public:
  LibraryGrid(std::weak_ptr<ImagePickerController> picker, std::shared_ptr<PictureSource> source)
      : picker_(std::move(picker)), source_(std::move(source)) {
    const auto screen = Screen::mainScreen();
    scale_ = screen->scale();
    const Size size = screen->bounds().size;
    screenPixels_ = {std::ceil(size.width * scale_), std::ceil(size.height * scale_)};
  }

  void attach(const std::shared_ptr<CollectionView>& view) {
    view_ = view;
    std::weak_ptr<LibraryGrid> weak = weakAs<LibraryGrid>();
    view->registerCellMaker(kThumbnailCell, [weak](const std::string&) {
      auto cell = std::make_shared<ThumbnailCell>();
      cell->setOnLetGo([weak](size_t item) {
        if (auto self = weak.lock()) self->cancelIfUnseen(item);
      });
      if (auto self = weak.lock()) self->cells_.push_back(cell);
      return cell;
    });
    auto self = sharedAs<LibraryGrid>();
    view->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
    view->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  }

  // Lists the library on the pool; the grid fills when it is listed.
  void load() {
    std::weak_ptr<LibraryGrid> weak = weakAs<LibraryGrid>();
    decodeInBackground<std::vector<LibraryPicture>>([source = source_] { return source->libraryPictures(); },
                                                    [weak](std::vector<LibraryPicture> library) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      self->library_ = std::move(library);
                                                      if (auto view = self->view_.lock()) view->reloadData();
                                                    });
  }

  ~LibraryGrid() override {
    // The grid's thumbnails go with it, its decodes under way stop, and
    // their memory goes back once they have.
    for (auto& [item, cancelled] : inFlight_) *cancelled = true;
    if (chosenCancelled_) *chosenCancelled_ = true;
    recentByItem_.clear();
    recent_.clear();
    DecodeMemory::returnFreedMemory();
  }

  size_t heldBytes() const {
    size_t bytes = 0;
    for (const auto& weak : cells_)
      if (auto cell = weak.lock())
        if (const ImagePtr image = cell->thumbnail()) bytes += bytesOf(*image);
    return bytes;
  }
  size_t recentBytes() const { return recentBytes_; }

  long numberOfItemsInSection(CollectionView&, long) override { return static_cast<long>(library_.size()); }

  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, const IndexPath& path) override {
    auto cell =
        std::dynamic_pointer_cast<ThumbnailCell>(view.dequeueReusableCellWithReuseIdentifier(kThumbnailCell, path));
    if (!cell) return nullptr;
    const auto item = static_cast<size_t>(path.row);
    cell->setTag(kThumbnailTagBase + static_cast<int>(item));
    cell->show(item);
    // A cell taken for another picture no longer waits for its last one.
    std::erase_if(waiting_, [&](const Wanted& w) { return w.cell.lock() == cell; });
    if (ImagePtr shown = recentThumbnail(item)) {
      cell->setThumbnail(std::move(shown));
    } else if (!failed_.contains(item)) {
      waiting_.push_back({cell, item});
      startDecodes();
    }
    return cell;
  }

  bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath& path) override {
    return !picking_ && !failed_.contains(static_cast<size_t>(path.row));
  }

  void didSelectItemAtIndexPath(CollectionView& view, const IndexPath& path) override {
    view.deselectItemAtIndexPath(path, false);
    auto picker = picker_.lock();
    const auto item = static_cast<size_t>(path.row);
    if (!picker || item >= library_.size()) return;
    picking_ = true;
    // A photo may take seconds to read: the grid shows it is busy at once,
    // and its overlay takes the member's taps meanwhile (取消 stays open).
    if (auto holder = view.superview()) reading_ = ProgressHUD::showHUDAddedTo(holder, false);
    struct Chosen {
      ImagePtr original, edited;
    };
    ImageDecodeOptions options;
    options.maxPixels = screenPixels_;  // the largest it is shown at
    options.cancelled = chosenCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<LibraryGrid> weak = weakAs<LibraryGrid>();
    decodeInBackground<Chosen>(
        [source = source_, picture = library_[item], options, editing = picker->allowsEditing()] {
          Chosen chosen{source->decodePicture(picture, options), nullptr};
          if (chosen.original && editing) chosen.edited = squareCrop(chosen.original);
          return chosen;
        },
        [weak, item](Chosen chosen) {
          auto self = weak.lock();
          if (!self) return;
          self->picking_ = false;
          if (auto reading = std::exchange(self->reading_, nullptr)) reading->hide(false);
          // A photo read whole is a burst of its own.
          DecodeMemory::returnFreedMemory();
          if (!chosen.original) return self->noPicture(item);
          if (auto picker = self->picker_.lock()) picker->finishPicking(chosen.original, chosen.edited);
        });
  }

 private:
  struct Wanted {
    std::weak_ptr<ThumbnailCell> cell;
    size_t item;
  };

  void startDecodes() {
    KS_ASSERT_MAIN_QUEUE();
    while (inFlight_.size() < kMaxThumbnailDecodes && !waiting_.empty()) {
      const Wanted wanted = waiting_.back();
      waiting_.pop_back();
      auto cell = wanted.cell.lock();
      if (!cell || cell->item() != wanted.item || wanted.item >= library_.size() || cell->thumbnail()) continue;
      // One decode a picture: its answer goes to whichever cell shows it
      // then (a cancelled one's cells wait for the next).
      const auto cancelled = std::make_shared<std::atomic<bool>>(false);
      if (!inFlight_.emplace(wanted.item, cancelled).second) continue;
      std::weak_ptr<LibraryGrid> weak = weakAs<LibraryGrid>();
      decodeInBackground<Decoded>(
          [source = source_, picture = library_[wanted.item], scale = scale_, cancelled] {
            ImagePtr thumbnail = thumbnailOf(*source, picture, kThumbnailSide, scale, cancelled);
            // Never cleared once set: nothing came because it was cancelled.
            const bool stopped = !thumbnail && *cancelled;
            return Decoded{std::move(thumbnail), stopped};
          },
          [weak, item = wanted.item](Decoded decoded) {
            auto self = weak.lock();
            if (!self) return;
            self->inFlight_.erase(item);
            if (decoded.cancelled) {
              self->waitAgain(item);
            } else if (!decoded.thumbnail) {
              self->noPicture(item);
            } else {
              self->keepRecent(item, decoded.thumbnail);
              for (const auto& made : self->cells_)
                if (auto cell = made.lock(); cell && cell->item() == item) cell->setThumbnail(decoded.thumbnail);
            }
            self->startDecodes();
            // The end of a burst: the decodes' working memory goes back.
            if (self->inFlight_.empty() && self->waiting_.empty()) DecodeMemory::returnFreedMemory();
          });
    }
  }

  struct Decoded {
    ImagePtr thumbnail;
    bool cancelled = false;
  };

  // A picture no cell shows any more: its decode under way stops.
  void cancelIfUnseen(size_t item) {
    const auto found = inFlight_.find(item);
    if (found == inFlight_.end() || *found->second) return;
    for (const auto& made : cells_)
      if (auto cell = made.lock(); cell && cell->item() == item) return;
    *found->second = true;
  }

  // The cells that show a picture whose decode was cancelled wait for the
  // next, as cells just come into view.
  void waitAgain(size_t item) {
    for (const auto& made : cells_)
      if (auto cell = made.lock(); cell && cell->item() == item && !cell->thumbnail()) waiting_.push_back({cell, item});
  }

  // A thumbnail shown lately, now the latest; nothing if it is not kept.
  ImagePtr recentThumbnail(size_t item) {
    const auto found = recentByItem_.find(item);
    if (found == recentByItem_.end()) return nullptr;
    recent_.splice(recent_.end(), recent_, found->second);
    return found->second->second;
  }

  // Keeps a thumbnail just decoded, letting the longest unshown go past
  // kRecentThumbnailBytes.
  void keepRecent(size_t item, const ImagePtr& thumbnail) {
    if (recentByItem_.contains(item)) return;
    recentByItem_[item] = recent_.insert(recent_.end(), {item, thumbnail});
    recentBytes_ += bytesOf(*thumbnail);
    while (recentBytes_ > kRecentThumbnailBytes && !recent_.empty()) {
      recentBytes_ -= bytesOf(*recent_.front().second);
      recentByItem_.erase(recent_.front().first);
      recent_.pop_front();
    }
  }

  static size_t bytesOf(const Image& image) { return size_t(image.pixelWidth()) * size_t(image.pixelHeight()) * 4; }

  // A file that is no picture (any more): its cell stays empty and cannot
  // be chosen.
  void noPicture(size_t item) {
    failed_.insert(item);
    auto view = view_.lock();
    if (!view) return;
    if (auto cell = std::dynamic_pointer_cast<ThumbnailCell>(view->cellForItemAtIndexPath({0, long(item)})))
      cell->setThumbnail(nullptr);
  }

  std::weak_ptr<ImagePickerController> picker_;
  std::shared_ptr<PictureSource> source_;
  std::weak_ptr<CollectionView> view_;
  double scale_ = 1;
  Size screenPixels_;
  std::vector<LibraryPicture> library_;
  std::set<size_t> failed_;
  std::deque<Wanted> waiting_;  // cells in view waiting for their thumbnails, the last come first
  // Pictures whose thumbnails are being decoded, each with what cancels it.
  std::map<size_t, std::shared_ptr<std::atomic<bool>>> inFlight_;
  // Thumbnails shown lately, the longest unshown first, so a cell scrolled
  // back into view shows at once.
  std::list<std::pair<size_t, ImagePtr>> recent_;
  std::map<size_t, std::list<std::pair<size_t, ImagePtr>>::iterator> recentByItem_;
  size_t recentBytes_ = 0;
  std::vector<std::weak_ptr<ThumbnailCell>> cells_;  // every cell made, for the bytes they hold
  bool picking_ = false;
  std::shared_ptr<ProgressHUD> reading_;                // over the grid while a chosen photo is read
  std::shared_ptr<std::atomic<bool>> chosenCancelled_;  // stops the last chosen photo's read
};

std::shared_ptr<PictureSource> PictureSource::current() {
  std::lock_guard lock(sourceMutex);
  if (!currentSource) currentSource = std::make_shared<FolderPictureSource>(paths::dataRoot() / "Pictures");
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

std::vector<LibraryPicture> FolderPictureSource::libraryPictures() const {
  KS_ASSERT_OFF_MAIN_QUEUE();
  // Names and sizes only: a file that is no picture by its name, or too
  // large, is left out without being read.
  std::map<std::string, uintmax_t> listed;  // by name
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry;
    if (!isPictureFile(it->path()) || !it->is_regular_file(entry)) continue;
    const uintmax_t bytes = it->file_size(entry);
    if (entry || bytes == 0 || bytes > kMaxFileBytes) continue;
    listed.emplace(it->path().filename().string(), bytes);
    if (listed.size() > kMaxPictures) listed.erase(std::prev(listed.end()));
  }
  std::vector<LibraryPicture> pictures;
  pictures.reserve(listed.size());
  for (auto& [name, bytes] : listed) pictures.push_back({name, bytes});
  return pictures;
}

ImagePtr FolderPictureSource::decodePicture(const LibraryPicture& picture, const ImageDecodeOptions& options) const {
  KS_ASSERT_OFF_MAIN_QUEUE();
  // Only a name this folder listed: nothing outside it is read.
  if (picture.name.empty() || picture.name.find('/') != std::string::npos || picture.name == "..") return nullptr;
  if (options.embeddedThumbnail) {
    // A camera's copy lies in the Exif block before the pixels: the file's
    // first part is read for it, the whole only when it will not do.
    const auto head = paths::readFileStart(folder_ / picture.name, kEmbeddedThumbnailReach);
    if (!head) return nullptr;
    if (ImagePtr copy = decodeEmbeddedThumbnail(*head, options)) return copy;
  }
  if (decodeCancelled(options)) return nullptr;
  const auto bytes = paths::readLargeFile(folder_ / picture.name, kMaxFileBytes);
  if (!bytes) return nullptr;
  return decodeImage(bytes->bytes(), options);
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
  finishPicking(picture, allowsEditing_ ? squareCrop(picture) : nullptr);
}

void ImagePickerController::finishPicking(const ImagePtr& original, const ImagePtr& edited) {
  // A picture still being read when the member cancelled is not chosen.
  if (cancelled_ || isBeingDismissed()) return;
  ImagePickerInfo info;
  info.originalImage = original;
  if (allowsEditing_) info.editedImage = edited;
  if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::takePicture() { pickPicture(PictureSource::current()->takePicture()); }

void ImagePickerController::cancel() {
  cancelled_ = true;
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

size_t ImagePickerController::thumbnailBytes() const { return grid_ ? grid_->heldBytes() : 0; }

size_t ImagePickerController::recentThumbnailBytes() const { return grid_ ? grid_->recentBytes() : 0; }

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
  // Escape, while it is presented, is the 取消 it shows.
  setOwnActions({pressing(cancelButton), {}});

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
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setItemSize({kThumbnailSide, kThumbnailSide});
    layout->setMinimumLineSpacing(kGap);
    layout->setMinimumInteritemSpacing(kGap);
    layout->setSectionInset({kGap, kGap, kGap, kGap});
    layout->setLoneItemAtLineStart(true);  // a photo grid: the last photo in the first column
    // The grid in a holder of its own, which the overlay of a photo being
    // read covers without scrolling with it.
    const Rect area{0, kBarHeight, bounds.size.width, bounds.size.height - kBarHeight};
    auto holder = std::make_shared<View>(area);
    auto view = std::make_shared<CollectionView>(Rect{0, 0, area.size.width, area.size.height}, layout);
    view->setBackgroundColor(Color::whiteColor());
    holder->addSubview(view);
    root->addSubview(holder);
    grid_ = std::make_shared<LibraryGrid>(weak, PictureSource::current());
    grid_->attach(view);
    grid_->load();
  }
  setView(root);
}

}  // namespace kit
