#include "kit/components/remote_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/graphics/jpeg.h"
#include "kit/net/http_client.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/window.h"

namespace kit {

namespace {

constexpr const char* kURLKey = "kit.remoteImage.url";

// FNV-1a, 64 bits: a stable file name for a URL.
std::string fileNameOf(const std::string& url) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : url) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return name;
}

size_t pixelBytes(const Image& image) { return static_cast<size_t>(image.pixelWidth()) * image.pixelHeight() * 4; }

// Written whole under another name, then renamed: a reader never sees half a file.
void storeFile(const std::filesystem::path& target, const std::string& bytes) {
  if (!paths::ensureFolder(target.parent_path())) return;
  const std::filesystem::path temporary = target.string() + ".part";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // a file left from before keeps its mode otherwise
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  std::error_code ec;
  if (done == bytes.size()) std::filesystem::rename(temporary, target, ec);
  if (done != bytes.size() || ec) std::filesystem::remove(temporary, ec);
}

}  // namespace

ImagePtr imageWithData(const std::string& bytes, double scale) {
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return Image::imageWithPNGData(bytes, scale);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return imageWithJPEGData(bytes, scale);
  return nullptr;
}

std::shared_ptr<RemoteImageLoader> RemoteImageLoader::shared() { return SharedInstance<RemoteImageLoader>::get(); }

RemoteImageLoader::RemoteImageLoader() = default;

std::optional<std::string> RemoteImageLoader::imageURLOf(const ImageView& view) {
  const std::any* v = view.associatedValue(kURLKey);
  if (!v) return std::nullopt;
  return std::any_cast<std::string>(*v);
}

void RemoteImageLoader::setImage(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url,
                                 ImagePtr placeholder) {
  if (!view) return;
  if (!url || url->absoluteString().empty()) {
    view->setAssociatedValue(kURLKey, {});
    view->setImage(std::move(placeholder));
    return;
  }
  const std::string key = url->absoluteString();
  view->setAssociatedValue(kURLKey, key);
  if (ImagePtr image = cachedImage(key)) {
    view->setImage(image);
    return;
  }
  view->setImage(std::move(placeholder));
  pending_[key].push_back(view);
  fetch(key);
}

void RemoteImageLoader::loadImage(const std::string& url, std::function<void(const ImagePtr&)> completion) {
  KS_ASSERT_MAIN_QUEUE();
  if (ImagePtr image = cachedImage(url)) {
    RunLoop::main().post([completion = std::move(completion), image] { completion(image); });
    return;
  }
  completions_[url].push_back(std::move(completion));
  fetch(url);
}

void RemoteImageLoader::fetch(const std::string& key) {
  KS_ASSERT_MAIN_QUEUE();
  if (!fetching_.insert(key).second) return;  // already on its way
  // The disk cache first: read and decoded on the pool, like a download.
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  decodeInBackground<ImagePtr>(
      [file = diskCachePath(key), options = decodeOptions()] {
        KS_ASSERT_OFF_MAIN_QUEUE();
        // Files larger than any download are not read.
        auto bytes = paths::readWholeFile(file, RemoteImageLoader::kMaxFileBytes);
        return bytes ? decodeImage(*bytes, options) : nullptr;
      },
      [weak, key](ImagePtr image) {
        auto self = weak.lock();
        if (!self) return;
        if (!image) return self->download(key);
        self->remember(key, image);
        self->finished(key, image);
      });
}

void RemoteImageLoader::download(const std::string& key) {
  HttpRequest request;
  request.url = key;
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  HttpClient::shared()->send(std::move(request), [weak, key](const HttpResponse& response, const OptError& error) {
    KS_ASSERT_MAIN_QUEUE();
    auto self = weak.lock();
    if (!self) return;
    if (error || response.statusCode < 200 || response.statusCode >= 300) return self->finished(key, nullptr);
    decodeInBackground<ImagePtr>(
        [bytes = response.body, file = self->diskCachePath(key), options = self->decodeOptions()] {
          ImagePtr image = decodeImage(bytes, options);
          if (image) storeFile(file, bytes);  // only pictures are kept
          return image;
        },
        [weak, key](ImagePtr image) {
          auto self = weak.lock();
          if (!self) return;
          if (image) self->remember(key, image);
          self->finished(key, image);
        });
  });
}

void RemoteImageLoader::finished(const std::string& url, const ImagePtr& image) {
  KS_ASSERT_MAIN_QUEUE();
  fetching_.erase(url);
  if (auto done = completions_.find(url); done != completions_.end()) {
    auto completions = std::move(done->second);
    completions_.erase(done);
    for (auto& completion : completions) completion(image);
  }
  auto it = pending_.find(url);
  if (it == pending_.end()) return;
  auto waiting = std::move(it->second);
  pending_.erase(it);
  if (!image) return;  // the placeholders stay
  for (auto& weakView : waiting) {
    auto view = weakView.lock();
    if (view && imageURLOf(*view) == url) view->setImage(image);
  }
}

ImagePtr RemoteImageLoader::cachedImage(const std::string& url) {
  auto it = memory_.find(url);
  if (it == memory_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->second.order);
  return it->second.image;
}

ImageDecodeOptions RemoteImageLoader::decodeOptions() {
  // No view shows a picture larger than the screen.
  ImageDecodeOptions options;
  const auto screen = Screen::mainScreen();
  const Size size = screen->bounds().size;
  options.maxPixels = {std::ceil(size.width * screen->scale()), std::ceil(size.height * screen->scale())};
  return options;
}

void RemoteImageLoader::remember(const std::string& url, const ImagePtr& image) {
  if (auto it = memory_.find(url); it != memory_.end()) {
    memoryBytes_ -= it->second.bytes;
    recent_.erase(it->second.order);
    memory_.erase(it);
  }
  const size_t bytes = pixelBytes(*image);
  recent_.push_front(url);
  memory_[url] = Entry{image, bytes, recent_.begin()};
  memoryBytes_ += bytes;
  while (memoryBytes_ > kMemoryLimit && recent_.size() > 1) {
    auto old = memory_.find(recent_.back());
    memoryBytes_ -= old->second.bytes;
    memory_.erase(old);
    recent_.pop_back();
  }
}

void RemoteImageLoader::clearMemory() {
  memory_.clear();
  recent_.clear();
  memoryBytes_ = 0;
}

void RemoteImageLoader::clearDisk() {
  std::error_code ec;
  std::filesystem::remove_all(diskCacheFolder(), ec);
}

void RemoteImageLoader::clearDisk(std::function<void()> completion) {
  ThreadPool::global().execute([folder = diskCacheFolder(), completion = std::move(completion)]() mutable {
    KS_ASSERT_OFF_MAIN_QUEUE();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    dispatchMain([completion = std::move(completion)] {
      if (completion) completion();
    });
  });
}

uint64_t RemoteImageLoader::diskSize() const {
  uint64_t total = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(diskCacheFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat info;
    // One stat per entry: the size and the kind together.
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += static_cast<uint64_t>(info.st_size);
  }
  return total;
}

std::filesystem::path RemoteImageLoader::diskCacheFolder() const { return paths::dataRoot() / "Caches" / "images"; }

std::filesystem::path RemoteImageLoader::diskCachePath(const std::string& url) const {
  return diskCacheFolder() / fileNameOf(url);
}

void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url, ImagePtr placeholder) {
  RemoteImageLoader::shared()->setImage(view, url, std::move(placeholder));
}

}  // namespace kit
