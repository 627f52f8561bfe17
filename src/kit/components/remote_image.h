#pragma once
// Pictures from the network in image views: a view is given a URL (or none)
// and a placeholder image. The picture comes from the memory cache, else
// from the disk cache under the data root, else it is downloaded (once for
// all views waiting on the same URL) and kept in both caches. The
// placeholder stays for no URL, a failed download and bytes that are not a
// PNG or JPEG picture. A view given another URL meanwhile (a reused cell)
// never shows the earlier picture.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/url.h"
#include "kit/graphics/image.h"
#include "kit/views/image_view.h"

namespace kit {

class RemoteImageLoader : public Object {
 public:
  static std::shared_ptr<RemoteImageLoader> shared();
  RemoteImageLoader();

  // Pixel bytes the memory cache keeps before it drops the least recently used.
  static constexpr size_t kMemoryLimit = 24 << 20;

  void setImage(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url, ImagePtr placeholder);
  // The URL a view waits for or shows, if any.
  static std::optional<std::string> imageURLOf(const ImageView& view);

  // The picture for a URL from the caches, else downloaded (once for every
  // caller and view waiting on it) and kept in both caches. `completion`
  // runs on a later turn of the main queue, with nullptr when the picture
  // cannot be had.
  void loadImage(const std::string& url, std::function<void(const ImagePtr&)> completion);

  // From the memory cache, else the disk cache (which then fills the memory cache).
  ImagePtr cachedImage(const std::string& url);
  void clearMemory();
  void clearDisk();
  // Empties the disk store on a worker; the completion runs on the main queue.
  void clearDisk(std::function<void()> completion);
  // Bytes of the pictures kept on disk.
  uint64_t diskSize() const;
  std::filesystem::path diskCacheFolder() const;
  std::filesystem::path diskCachePath(const std::string& url) const;
  // Downloads running now.
  size_t pendingCount() const { return pending_.size(); }

 private:
  void remember(const std::string& url, const ImagePtr& image);
  void storeOnDisk(const std::string& url, const std::string& bytes);
  void finished(const std::string& url, const ImagePtr& image);
  void download(const std::string& url);

  struct Entry {
    ImagePtr image;
    size_t bytes;
    std::list<std::string>::iterator order;
  };
  std::map<std::string, Entry> memory_;
  std::list<std::string> recent_;  // most recent first
  size_t memoryBytes_ = 0;
  std::map<std::string, std::vector<std::weak_ptr<ImageView>>> pending_;
  std::map<std::string, std::vector<std::function<void(const ImagePtr&)>>> completions_;
};

// The loader's one call, as screens use it.
void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url, ImagePtr placeholder);

// A picture from PNG or JPEG bytes (told apart by their signature), or nothing.
ImagePtr imageWithData(const std::string& bytes, double scale = 1);

}  // namespace kit
