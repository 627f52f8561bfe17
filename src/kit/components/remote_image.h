#pragma once
// Pictures from the network in image views: a view is given a URL (or none)
// and a placeholder image. The picture comes from the memory cache at once,
// else from the disk cache under the data root, else it is downloaded (once
// for all views waiting on the same URL) and kept in both caches. Files are
// read and pictures decoded on the pool (kit/graphics/image_decoder.h, with
// its pixel budget) to the size the view shows them at, and kept in memory
// at that size; the main thread only hands over the ready picture. The
// placeholder stays for no URL, a failed download and bytes that are not a
// PNG or JPEG picture within the budget; the view's state then says the
// picture failed. A view given another URL meanwhile (a reused cell) never
// shows the earlier picture, and no longer waits for it: a download nobody
// waits for is cancelled. Places are held by hosts that answer, as
// browsers keep connections: at most kMaxLoadsPerHost pictures of one host
// that answers are read, downloaded or decoded at once, and kMaxLoads of all
// such hosts. A host not heard from (new, late to answer, or found silent)
// is asked in a pool apart (kMaxProbeLoads), a second picture of one only
// while half the pool is free, so however many of them come first (up to
// half the pool) a healthy host's first picture is asked at once, and once it answers within kAnswerSeconds its other
// pictures take their places ahead of any queued before them. A download whose host has not begun to answer within
// kAnswerSeconds, or that brought less than kMinBytesPerSecond over such a span, keeps its host's place but leaves its
// count (and its host is no longer taken to answer); so does one past that bound whose body will not end within the
// next span at its pace while pictures wait for a place: a slow body goes on outside the count, bounded by bytes as
// late ones are. What bodies hold is bounded by bytes, not by the count: every body, downloaded or read from the disk
// cache, holds a share of one budget of kBodyBudget that the loader and every page share (bodyBudget()) from before its
// first byte until its decodes end. A body that does not fit waits for room, holding nothing; one without a length
// grows its share as it comes, and once, holding part of itself, it finds no more, it ends and is asked again once that
// room comes. Bodies of at most kSmallBodyBytes of loads in the shared total are held in room kept for them
// (smallBodyBudget(), one such body per load of the total), so a healthy host's pictures find room however much large,
// stalled or late bodies hold; the others share the rest (commonBodyBudget()). The bodies of loads out of the shared
// total hold at most half of the budget together (lateBodyBudget(), within the rest): a body held already moves there
// when its load leaves the total, so late and slow hosts never keep the room of those that answer in time. A download
// cut while its body waited for room, or that found none there when it moved, is asked again once, its room taken
// first. A connection not made within kConnectSeconds fails, and a download whose bytes (headers included) come slower
// than kMinBytesPerSecond over kStallSeconds ends; one at phone speeds is never cut. Each body is within kMaxFileBytes.
// A connection reset, an empty reply or a refused connection fails only that try: the picture is asked again once; any
// other failure with no answer (a name not found, a certificate refused) is the picture's at once. The rest wait their
// turn, so a list scrolled past a thousand photos costs what its visible ones cost.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/url.h"
#include "kit/graphics/image.h"
#include "kit/graphics/image_decoder.h"
#include "kit/net/byte_budget.h"
#include "kit/net/http_client.h"
#include "kit/runtime/timer.h"
#include "kit/views/image_view.h"

namespace kit {

class RemoteImageLoader : public Object {
 public:
  static std::shared_ptr<RemoteImageLoader> shared();
  RemoteImageLoader();

  // Pixel bytes (decoded) the memory cache keeps before it drops the least
  // recently used; a larger picture is shown but not kept.
  static constexpr size_t kMemoryLimit = 24 << 20;
  // A camera's 50 MP photo; a larger download is stopped, and a cached
  // file larger than this is not read. Its pixels are bounded by the
  // decoder, which reads the picture's size before it takes any memory.
  static constexpr uint64_t kMaxFileBytes = 64 << 20;
  static constexpr size_t kMaxLoadsPerHost = 6;
  static constexpr size_t kMaxLoads = 3 * kMaxLoadsPerHost;
  // Loads of hosts not heard from under way at once, apart from kMaxLoads;
  // more than one of a host only while half of them are free.
  static constexpr size_t kMaxProbeLoads = 64;
  static constexpr double kConnectSeconds = 5;
  static constexpr double kAnswerSeconds = 3;
  static constexpr double kStallSeconds = 15;
  static constexpr size_t kMinBytesPerSecond = 1024;
  // Bytes of bodies downloaded or read and not yet decoded, of pictures and
  // pages together: two of the largest pictures.
  static constexpr size_t kBodyBudget = 2 * kMaxFileBytes;
  // A thumbnail's or an avatar's body: one this small of each load in the
  // shared total always finds room.
  static constexpr size_t kSmallBodyBytes = 1 << 20;
  // A fast failure with no answer (reset, empty reply, refused) is tried
  // again this many times, as browsers do.
  static constexpr int kRetries = 1;
  // Test hook: the stall bound of downloads started from now on.
  void setStallSeconds(double seconds) { stallSeconds_ = seconds; }
  // The budget every body is held in, in one of its parts below.
  const std::shared_ptr<ByteBudget>& bodyBudget() const { return budget_; }
  // Test hook: the budget of bodies asked for from now on (its room for
  // small bodies a quarter of it at most, and each such body that room
  // over kMaxLoads; its room for pages an eighth at most).
  void setBodyBudget(std::shared_ptr<ByteBudget> budget);
  // The part kept for small bodies of loads in the shared total:
  // kMaxLoads bodies of kSmallBodyBytes.
  const std::shared_ptr<ByteBudget>& smallBodyBudget() const { return small_; }
  // The rest, where larger pictures hold their bodies.
  const std::shared_ptr<ByteBudget>& commonBodyBudget() const { return common_; }
  // The part kept for pages' own documents (one of the largest a page may
  // be, kMaxPageBytes), so a page never waits behind pictures.
  const std::shared_ptr<ByteBudget>& pageBodyBudget() const { return pages_; }
  static constexpr size_t kMaxPageBytes = kDefaultMaximumReplyBytes;
  // The part of the rest the bodies of loads out of the shared total
  // (hosts found silent, late to answer, too slow, or bodies waiting for
  // room) hold together: the other half is kept for hosts that answer in
  // time.
  const std::shared_ptr<ByteBudget>& lateBodyBudget() const { return lateBudget_; }
  // Bytes the budget holds now: bodies coming or waiting for their decodes.
  size_t heldBytes() const { return budget_->held(); }

  // Where a view's picture is: no URL, on its way, shown, or failed (no
  // picture could be had: the placeholder stays).
  enum class State { None, Loading, Shown, Failed };
  static State stateOf(const ImageView& view);

  // The picture is decoded to the view's size at the screen's scale, as its
  // content mode draws it on each side (a view not yet sized: the screen's
  // size); a view made larger later asks again for its new size.
  void setImage(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url, ImagePtr placeholder);
  // Where slots are kept: a host as browsers tell hosts apart, by scheme,
  // name and port.
  static std::string hostOf(const std::string& url);
  // The URL a view waits for or shows, if any.
  static std::optional<std::string> imageURLOf(const ImageView& view);
  // How a picture for the view is decoded.
  static ImageDecodeOptions decodeOptionsFor(const ImageView& view);
  // Pictures shown nowhere yet: no larger than the screen.
  static ImageDecodeOptions screenDecodeOptions();

  // The picture for a URL decoded for `options`, from the caches, else
  // downloaded (once for every caller, view and size waiting on it) and
  // kept in both caches. `completion` runs on a later turn of the main
  // queue, with nullptr when the picture cannot be had.
  void loadImage(const std::string& url, const ImageDecodeOptions& options,
                 std::function<void(const ImagePtr&)> completion);
  void loadImage(const std::string& url, std::function<void(const ImagePtr&)> completion);

  // From the memory cache; the disk cache is read on the pool by the loads.
  ImagePtr cachedImage(const std::string& url, const ImageDecodeOptions& options);
  ImagePtr cachedImage(const std::string& url) { return cachedImage(url, screenDecodeOptions()); }
  // Decoded bytes the memory cache holds now.
  size_t memoryBytes() const { return memoryBytes_; }
  void clearMemory();
  void clearDisk();
  // Empties the disk store on a worker; the completion runs on the main queue.
  void clearDisk(std::function<void()> completion);
  // Bytes of the pictures kept on disk.
  uint64_t diskSize() const;
  std::filesystem::path diskCacheFolder() const;
  std::filesystem::path diskCachePath(const std::string& url) const;
  // Pictures on their way now (waiting their turn, read, downloaded or
  // decoded), by URL.
  size_t pendingCount() const { return loads_.size() + queued_.size(); }
  // Of those, the ones read, downloaded or decoded now.
  size_t loadingCount() const { return loads_.size(); }
  // Of those, the ones that count against kMaxLoads.
  size_t countedLoadCount() const { return counted_; }
  // Of those, the ones of hosts not heard from, counted against kMaxProbeLoads.
  size_t probeLoadCount() const { return probes_; }
  // Whether `host` (as hostOf names it) answered its last download within
  // kAnswerSeconds: its loads take places of kMaxLoads.
  bool hostAnswers(const std::string& host) const { return answering_.contains(host); }
  // Runs `answered` once, on the main queue, when the load of `url` (queued
  // or under way) is answered within kAnswerSeconds, its host then taken to
  // answer; never once it left its count or ended. False, and nothing
  // kept, when no load of `url` is queued or under way.
  bool whenAnswered(const std::string& url, std::function<void()> answered);
  // Whether `waiter` (a page) has pictures waiting for a place: slow
  // bodies past the answer bound then leave the count. Forgotten with it.
  void setWaitingForPlace(const std::shared_ptr<const void>& waiter, bool waiting);
  // Runs `late` once, on the main queue, when the load of `url` (queued or
  // under way) leaves its count, its host not having begun to answer
  // within kAnswerSeconds or sending too slowly, or its body waiting for
  // room; never once the load ended.
  // False,
  // and nothing kept, when no load of `url` is queued or under way.
  bool whenAnswerLate(const std::string& url, std::function<void()> late);
  // Bytes of the bodies read or downloaded and not yet decoded.
  size_t bodyBytes() const { return bodyBytes_; }
  // Whether the last download from `host` (as hostOf names it) ended with
  // no answer within the bounds: no connection within kConnectSeconds, or
  // no response within the stall bound. Forgotten once the host answers
  // anything: a reply of any status, or a reset, an empty reply or a
  // refused connection (failures that cost no bound). While it holds, a
  // page fails the pictures of it it held when one gets no answer.
  bool hostSilent(const std::string& host) const { return silentHosts_.contains(host); }

 private:
  // Who waits for one URL at one size.
  struct Wanted {
    ImageDecodeOptions options;
    std::vector<std::weak_ptr<ImageView>> views;
    std::vector<std::function<void(const ImagePtr&)>> completions;
  };
  using Decoded = std::vector<std::pair<std::string, ImagePtr>>;  // by cache key
  void want(const std::string& url, const ImageDecodeOptions& options, const std::shared_ptr<ImageView>& view,
            std::function<void(const ImagePtr&)> completion);
  void unwant(const std::string& url, const ImageView* view);
  void remember(const std::string& key, const ImagePtr& image);
  void startLoads();
  // `room`, when given, is taken already for the cached file's bytes.
  void fetch(const std::string& url, std::shared_ptr<BudgetShare> room = nullptr);
  // A cached file's bytes held in the budget (in `room` when given); or,
  // while the budget has no room for them, how many bytes the read waits
  // for (nothing held).
  struct CachedRead {
    std::shared_ptr<const std::string> bytes;
    size_t waitsFor = 0;
  };
  // The budgets a body is held in: a small one in `small`, when given,
  // others in `large`.
  struct BodyRooms {
    std::shared_ptr<ByteBudget> small, large;
    size_t smallBytes = 0;
    const std::shared_ptr<ByteBudget>& forBytes(size_t bytes) const {
      return small && bytes <= smallBytes ? small : large;
    }
  };
  static CachedRead readCached(const std::filesystem::path& file, const BodyRooms& rooms,
                               std::shared_ptr<BudgetShare> room);
  // Reads the cached file again once its bytes fit, their room taken; the
  // load keeps its place meanwhile.
  void fetchWhenRoom(const std::string& url, uint64_t serial, size_t bytes);
  void download(const std::string& url);
  void decode(const std::string& url, std::shared_ptr<const std::string> bytes, bool fromDisk);
  void decoded(const std::string& url, std::shared_ptr<const std::string> bytes, bool fromDisk, Decoded images);
  void finished(const std::string& url, const std::string& key, const ImagePtr& image);
  // Hands the picture (or nothing) to those who waited for it.
  void tell(const std::string& url, Wanted& wanted, const ImagePtr& image);
  // Whether the load of `url` numbered `serial` is still the one under way.
  bool current(const std::string& url, uint64_t serial) const;
  void endLoad(const std::string& url);
  // A download whose host has not answered, or sends too slowly, leaves
  // its count; checked every kAnswerSeconds while it counts.
  void answerLate(const std::string& url, uint64_t serial);
  // The download's host answered in time: its loads take places.
  void answeredInTime(const std::string& url, uint64_t serial);
  // Pictures of hosts that answer wait for a place, here or on a page.
  bool placesWanted();
  void hostAnswered(const std::string& host);
  void holdBody(const std::string& url, const std::shared_ptr<const std::string>& bytes);
  // Takes the load of `url` out of its count, its body to the late part.
  void leaveTotal(const std::string& url);
  // Asks again, once room for its body's length is taken, for a picture
  // whose transfer was cut while it waited for room.
  void askWithRoom(const std::string& url, size_t bytes);

  struct Entry {
    ImagePtr image;
    size_t bytes;
    std::list<std::string>::iterator order;
  };
  std::unordered_map<std::string, Entry> memory_;  // by cache key: URL and size
  std::list<std::string> recent_;                  // most recent first
  size_t memoryBytes_ = 0;
  std::map<std::string, std::map<std::string, Wanted>> wanted_;  // by URL, then cache key
  // A picture read, downloaded or decoded now.
  struct Load {
    std::string host;
    uint64_t serial = 0;    // tells a later load of the same URL from this one
    uint64_t transfer = 0;  // the download under way, if any
    size_t bodyBytes = 0;
    bool counted = true;  // against kMaxLoads
    bool probe = false;   // against kMaxProbeLoads, its host not heard from
    std::shared_ptr<Timer> answerTimer;
    uint64_t receivedAtCheck = 0;  // the download's bytes at the last check
    int retries = 0;
    int roomRetries = 0;
    bool waitsForRoom = false;          // for its body, before it is asked again
    std::shared_ptr<BudgetShare> room;  // taken for its body beforehand
  };
  BodyRooms roomsFor(const Load& load) const;
  std::map<std::string, Load> loads_;  // by URL
  std::deque<std::string> queued_;     // URLs waiting for their turn, first come first
  std::map<std::string, size_t> loadsByHost_;
  std::multimap<std::string, std::function<void()>> lateWaiters_;    // by URL
  std::multimap<std::string, std::function<void()>> answerWaiters_;  // by URL
  std::map<const void*, std::weak_ptr<const void>> placeWaiters_;
  uint64_t serial_ = 0;
  size_t bodyBytes_ = 0;
  size_t counted_ = 0;
  size_t probes_ = 0;
  std::unordered_map<std::string, size_t> probesByHost_;  // loads in the pool
  void leavePool(const std::string& host);
  double stallSeconds_ = kStallSeconds;
  // The whole, its parts (room for small bodies, for pages, and the rest),
  // and the late part within the rest.
  std::shared_ptr<ByteBudget> budget_, small_, pages_, common_, lateBudget_;
  size_t smallBodyBytes_ = 0;
  // Hosts whose last download had no answer; forgotten at their next answer,
  // and all at once past kMaxSilentHosts (names a page chose).
  static constexpr size_t kMaxSilentHosts = 256;
  std::unordered_set<std::string> silentHosts_;
  // Hosts whose last download was answered within kAnswerSeconds; the same
  // bound on how many are kept.
  std::unordered_set<std::string> answering_;
};

// The loader's one call, as screens use it.
void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url, ImagePtr placeholder);

// A picture from PNG or JPEG bytes (told apart by their signature), or
// nothing, decoded on the calling thread with no budget: for the program's
// own bytes. Bytes from outside go through decodeImage.
ImagePtr imageWithData(const std::string& bytes, double scale = 1);

}  // namespace kit
