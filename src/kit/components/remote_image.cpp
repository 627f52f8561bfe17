#include "kit/components/remote_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cctype>
#include <charconv>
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
// The box in pixels the view's picture was asked for at.
constexpr const char* kBoxKey = "kit.remoteImage.box";
// Where the view's picture is (RemoteImageLoader::State).
constexpr const char* kStateKey = "kit.remoteImage.state";

void setState(ImageView& view, RemoteImageLoader::State state) { view.setAssociatedValue(kStateKey, state); }

}  // namespace

std::string RemoteImageLoader::hostOf(const std::string& url) {
  const auto parsed = URL::withString(url);
  if (!parsed) return {};
  std::string scheme = parsed->scheme(), host = parsed->host();
  for (std::string* text : {&scheme, &host})
    std::transform(text->begin(), text->end(), text->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const int port = parsed->port().value_or(scheme == "https" ? 443 : 80);
  return scheme + "://" + host + ":" + std::to_string(port);
}

namespace {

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

// One entry a URL and the size it is decoded at. Made for every picture a
// page names, so no formatted printing.
std::string cacheKey(const std::string& url, const ImageDecodeOptions& options) {
  char fit = 'i';
  switch (options.fit) {
    case ImageFit::Inside: fit = 'i'; break;
    case ImageFit::Cover: fit = 'c'; break;
    case ImageFit::Fill: fit = 'f'; break;
  }
  std::string key = url;
  char number[32];
  const auto append = [&](char before, double value) {
    key += before;
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    key.append(number, end);
  };
  append('#', std::round(options.maxPixels.width));
  append('x', std::round(options.maxPixels.height));
  key += fit;
  append('@', options.scale);
  return key;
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

// Fast failures a second connection can mend, and that tell the host is
// there (it reset or refused the connection, or closed it with no reply):
// not silence. A name not found, a certificate refused or an address of no
// use fail the same way on every try.
bool failedFast(const Error& error) {
  return error.code == kURLErrorNetworkConnectionLost || error.code == kURLErrorCannotConnectToHost;
}

}  // namespace

// A cached file's bytes, their share of `budget` taken before they are read
// and given back when their last holder lets them go, as a download's are.
// Files larger than any download, or than the part of the budget they
// would be held in, are not read.
RemoteImageLoader::CachedRead RemoteImageLoader::readCached(const std::filesystem::path& file, const BodyRooms& rooms,
                                                            std::shared_ptr<BudgetShare> room) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return {};
  const auto& budget = rooms.forBytes(size_t(size));
  if (size > budget->limit()) return {};
  auto share = room ? std::move(room) : std::make_shared<BudgetShare>(budget);
  if (!share->growTo(size_t(size))) return {nullptr, size_t(size)};
  auto bytes = paths::readWholeFile(file, size_t(size));
  if (!bytes) return {};
  return {std::shared_ptr<const std::string>(new std::string(std::move(*bytes)),
                                             [share](const std::string* body) { delete body; }),
          0};
}

ImagePtr imageWithData(const std::string& bytes, double scale) {
  switch (readImageHeader(bytes).format) {
    case ImageFormat::PNG: return Image::imageWithPNGData(bytes, scale);
    case ImageFormat::JPEG: return imageWithJPEGData(bytes, scale);
    case ImageFormat::GIF:
    case ImageFormat::Unknown: break;
  }
  return nullptr;
}

std::shared_ptr<RemoteImageLoader> RemoteImageLoader::shared() { return SharedInstance<RemoteImageLoader>::get(); }

RemoteImageLoader::RemoteImageLoader() { setBodyBudget(std::make_shared<ByteBudget>(kBodyBudget)); }

void RemoteImageLoader::setBodyBudget(std::shared_ptr<ByteBudget> budget) {
  budget_ = std::move(budget);
  const size_t limit = budget_->limit();
  const size_t small = std::min(kMaxLoads * kSmallBodyBytes, limit / 4);
  const size_t pages = std::min(kMaxPageBytes, limit / 8);
  small_ = std::make_shared<ByteBudget>(small, budget_);
  pages_ = std::make_shared<ByteBudget>(pages, budget_);
  common_ = std::make_shared<ByteBudget>(limit - small - pages, budget_);
  lateBudget_ = std::make_shared<ByteBudget>(limit / 2, common_);
  smallBodyBytes_ = small / kMaxLoads;
}

RemoteImageLoader::BodyRooms RemoteImageLoader::roomsFor(const Load& load) const {
  // Only loads in the shared total (and probes, which join it when they
  // are answered in time) take room kept for small bodies.
  if (load.counted || load.probe) return {small_, common_, smallBodyBytes_};
  return {nullptr, lateBudget_, 0};
}

std::optional<std::string> RemoteImageLoader::imageURLOf(const ImageView& view) {
  const std::any* v = view.associatedValue(kURLKey);
  if (!v) return std::nullopt;
  return std::any_cast<std::string>(*v);
}

RemoteImageLoader::State RemoteImageLoader::stateOf(const ImageView& view) {
  const std::any* v = view.associatedValue(kStateKey);
  if (!v) return State::None;
  return std::any_cast<State>(*v);
}

void RemoteImageLoader::setImage(const std::shared_ptr<ImageView>& view, const std::optional<URL>& url,
                                 ImagePtr placeholder) {
  if (!view) return;
  const std::optional<std::string> before = imageURLOf(*view);
  const std::string key = url ? url->absoluteString() : std::string();
  // A reused cell no longer waits for what it showed before.
  if (before && *before != key) unwant(*before, view.get());
  if (key.empty()) {
    view->setAssociatedValue(kURLKey, {});
    setState(*view, State::None);
    view->setImage(std::move(placeholder));
    return;
  }
  view->setAssociatedValue(kURLKey, key);
  const ImageDecodeOptions options = decodeOptionsFor(*view);
  view->setAssociatedValue(kBoxKey, options.maxPixels);
  // A view made larger asks again for a picture of its new size; the one
  // it shows stays until that comes.
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  view->setResizeHandler([weak](ImageView& resized) {
    auto self = weak.lock();
    const auto url = imageURLOf(resized);
    const std::any* box = resized.associatedValue(kBoxKey);
    if (!self || !url || !box) return;
    const ImageDecodeOptions now = decodeOptionsFor(resized);
    const Size held = std::any_cast<Size>(*box);
    if (now.maxPixels.width <= held.width && now.maxPixels.height <= held.height) return;
    resized.setAssociatedValue(kBoxKey, now.maxPixels);
    if (ImagePtr image = self->cachedImage(*url, now)) return resized.setImage(image);
    self->want(*url, now, resized.sharedAs<ImageView>(), nullptr);
  });
  if (ImagePtr image = cachedImage(key, options)) {
    setState(*view, State::Shown);
    view->setImage(image);
    return;
  }
  setState(*view, State::Loading);
  view->setImage(std::move(placeholder));
  want(key, options, view, nullptr);
}

void RemoteImageLoader::loadImage(const std::string& url, std::function<void(const ImagePtr&)> completion) {
  loadImage(url, screenDecodeOptions(), std::move(completion));
}

void RemoteImageLoader::loadImage(const std::string& url, const ImageDecodeOptions& options,
                                  std::function<void(const ImagePtr&)> completion) {
  KS_ASSERT_MAIN_QUEUE();
  if (ImagePtr image = cachedImage(url, options)) {
    RunLoop::main().post([completion = std::move(completion), image] { completion(image); });
    return;
  }
  want(url, options, nullptr, std::move(completion));
}

void RemoteImageLoader::want(const std::string& url, const ImageDecodeOptions& options,
                             const std::shared_ptr<ImageView>& view, std::function<void(const ImagePtr&)> completion) {
  KS_ASSERT_MAIN_QUEUE();
  Wanted& wanted = wanted_[url][cacheKey(url, options)];
  wanted.options = options;
  if (view && std::none_of(wanted.views.begin(), wanted.views.end(),
                           [&](const std::weak_ptr<ImageView>& w) { return w.lock() == view; }))
    wanted.views.push_back(view);
  if (completion) wanted.completions.push_back(std::move(completion));
  // Already on its way: the sizes wanted meanwhile are decoded from the same bytes.
  if (loads_.contains(url) || std::find(queued_.begin(), queued_.end(), url) != queued_.end()) return;
  queued_.push_back(url);
  startLoads();
}

void RemoteImageLoader::unwant(const std::string& url, const ImageView* view) {
  KS_ASSERT_MAIN_QUEUE();
  auto forURL = wanted_.find(url);
  if (forURL == wanted_.end()) return;
  for (auto it = forURL->second.begin(); it != forURL->second.end();) {
    auto& views = it->second.views;
    std::erase_if(views, [view](const std::weak_ptr<ImageView>& w) {
      auto v = w.lock();
      return !v || v.get() == view;
    });
    if (views.empty() && it->second.completions.empty()) it = forURL->second.erase(it);
    else ++it;
  }
  if (!forURL->second.empty()) return;
  wanted_.erase(forURL);
  if (auto q = std::find(queued_.begin(), queued_.end(), url); q != queued_.end()) {
    queued_.erase(q);
    lateWaiters_.erase(url);
    answerWaiters_.erase(url);
    return;
  }
  // A download is stopped at once; a read or a decode under way is left to
  // end (its picture is still kept), holding its place until then.
  auto load = loads_.find(url);
  if (load != loads_.end() && load->second.waitsForRoom) return endLoad(url);
  if (load == loads_.end() || load->second.transfer == 0) return;
  HttpClient::shared()->cancel(load->second.transfer);
  endLoad(url);
}

void RemoteImageLoader::startLoads() {
  KS_ASSERT_MAIN_QUEUE();
  const auto room = [this] { return counted_ < kMaxLoads || probes_ < kMaxProbeLoads; };
  for (auto it = queued_.begin(); it != queued_.end() && room();) {
    const std::string url = *it;
    // Views gone since they asked want nothing.
    auto forURL = wanted_.find(url);
    if (forURL != wanted_.end()) {
      for (auto w = forURL->second.begin(); w != forURL->second.end();) {
        std::erase_if(w->second.views, [](const std::weak_ptr<ImageView>& v) { return v.expired(); });
        if (w->second.views.empty() && w->second.completions.empty()) w = forURL->second.erase(w);
        else ++w;
      }
      if (forURL->second.empty()) wanted_.erase(forURL), forURL = wanted_.end();
    }
    if (forURL == wanted_.end()) {
      lateWaiters_.erase(url);
      answerWaiters_.erase(url);
      it = queued_.erase(it);
      continue;
    }
    std::string host = hostOf(url);
    // Hosts not heard from are asked in the pool, a second picture of one
    // only while half of it is free, so every such host's first is asked
    // at once; one that answers takes places of the total, whatever waits
    // before it.
    const bool answers = answering_.contains(host);
    const auto busy = loadsByHost_.find(host);
    const bool probing = probesByHost_.contains(host);
    if ((busy != loadsByHost_.end() && busy->second >= kMaxLoadsPerHost) ||
        (answers ? counted_ >= kMaxLoads : probes_ >= kMaxProbeLoads || (probing && probes_ >= kMaxProbeLoads / 2))) {
      ++it;
      continue;
    }
    ++loadsByHost_[host];
    Load& load = loads_[url];
    load.counted = answers;
    load.probe = !answers;
    if (answers) ++counted_;
    else ++probes_, ++probesByHost_[host];
    load.host = std::move(host);
    load.serial = ++serial_;
    it = queued_.erase(it);
    fetch(url);
  }
}

bool RemoteImageLoader::current(const std::string& url, uint64_t serial) const {
  auto it = loads_.find(url);
  return it != loads_.end() && it->second.serial == serial;
}

void RemoteImageLoader::holdBody(const std::string& url, const std::shared_ptr<const std::string>& bytes) {
  auto it = loads_.find(url);
  if (it == loads_.end() || !bytes) return;
  bodyBytes_ -= it->second.bodyBytes;
  it->second.bodyBytes = bytes->size();
  bodyBytes_ += it->second.bodyBytes;
}

void RemoteImageLoader::endLoad(const std::string& url) {
  KS_ASSERT_MAIN_QUEUE();
  auto it = loads_.find(url);
  if (it == loads_.end()) return;
  bodyBytes_ -= it->second.bodyBytes;
  if (it->second.counted) --counted_;
  if (it->second.probe) --probes_, leavePool(it->second.host);
  if (it->second.answerTimer) it->second.answerTimer->invalidate();
  lateWaiters_.erase(url);
  answerWaiters_.erase(url);
  if (auto host = loadsByHost_.find(it->second.host); host != loadsByHost_.end() && --host->second == 0)
    loadsByHost_.erase(host);
  loads_.erase(it);
  startLoads();
}

void RemoteImageLoader::answerLate(const std::string& url, uint64_t serial) {
  KS_ASSERT_MAIN_QUEUE();
  if (!current(url, serial)) return;
  Load& load = loads_[url];
  const auto client = HttpClient::shared();
  const bool answered = load.transfer != 0 && client->answered(load.transfer);
  const uint64_t received = load.transfer ? client->receivedBytes(load.transfer) : 0;
  const uint64_t span = received - std::min(received, load.receivedAtCheck);
  load.receivedAtCheck = received;
  const bool paced = answered && span >= kMinBytesPerSecond * kAnswerSeconds;
  // Past the answer bound, a body that will not end within the next span
  // at its pace gives its place to pictures that wait for one; one of no
  // known length never tells when it ends.
  const uint64_t length = answered ? client->bodyLength(load.transfer) : 0;
  const bool endsSoon = length > 0 && length - std::min(length, received) <= span;
  const bool yields = load.counted && !endsSoon && placesWanted();
  const bool inCount = load.counted || load.probe;
  if (inCount && paced && !yields) return;  // looked at again a span later
  load.answerTimer->invalidate();
  load.answerTimer.reset();
  if (!inCount || load.transfer == 0) return;
  // No answer within the bound: the host's next pictures wait in the pool.
  if (!answered) answering_.erase(load.host);
  leaveTotal(url);
}

bool RemoteImageLoader::placesWanted() {
  std::erase_if(placeWaiters_, [](const auto& waiter) { return waiter.second.expired(); });
  if (!placeWaiters_.empty()) return true;
  if (counted_ < kMaxLoads) return false;
  return std::any_of(queued_.begin(), queued_.end(), [this](const std::string& url) {
    const std::string host = hostOf(url);
    const auto busy = loadsByHost_.find(host);
    return answering_.contains(host) && (busy == loadsByHost_.end() || busy->second < kMaxLoadsPerHost);
  });
}

void RemoteImageLoader::setWaitingForPlace(const std::shared_ptr<const void>& waiter, bool waiting) {
  if (waiting) placeWaiters_[waiter.get()] = waiter;
  else placeWaiters_.erase(waiter.get());
}

void RemoteImageLoader::leavePool(const std::string& host) {
  if (auto it = probesByHost_.find(host); it != probesByHost_.end() && --it->second == 0) probesByHost_.erase(it);
}

void RemoteImageLoader::hostAnswered(const std::string& host) {
  if (answering_.size() >= kMaxSilentHosts && !answering_.contains(host)) answering_.clear();
  answering_.insert(host);
}

void RemoteImageLoader::answeredInTime(const std::string& url, uint64_t serial) {
  KS_ASSERT_MAIN_QUEUE();
  if (!current(url, serial)) return;
  Load& load = loads_[url];
  if (!load.counted && !load.probe) return;  // late: its host stays in the pool
  hostAnswered(load.host);
  if (load.probe) {
    // It joins the total, as the host's other pictures now do.
    load.probe = false;
    --probes_;
    leavePool(load.host);
    load.counted = true;
    ++counted_;
  }
  auto [first, last] = answerWaiters_.equal_range(url);
  std::vector<std::function<void()>> answered;
  for (auto it = first; it != last; ++it) answered.push_back(std::move(it->second));
  answerWaiters_.erase(first, last);
  startLoads();
  for (auto& tell : answered) tell();
}

bool RemoteImageLoader::whenAnswered(const std::string& url, std::function<void()> answered) {
  KS_ASSERT_MAIN_QUEUE();
  if (!loads_.contains(url) && std::find(queued_.begin(), queued_.end(), url) == queued_.end()) return false;
  answerWaiters_.emplace(url, std::move(answered));
  return true;
}

void RemoteImageLoader::leaveTotal(const std::string& url) {
  Load& load = loads_[url];
  if (load.counted) --counted_;
  if (load.probe) --probes_, leavePool(load.host);
  load.counted = load.probe = false;
  answerWaiters_.erase(url);
  // Its body, come or not, is held in the part of the budget such loads
  // share: none of the room kept for loads that answer in time stays held.
  if (load.transfer) HttpClient::shared()->holdBodyIn(load.transfer, lateBudget_);
  auto [first, last] = lateWaiters_.equal_range(url);
  std::vector<std::function<void()>> late;
  for (auto it = first; it != last; ++it) late.push_back(std::move(it->second));
  lateWaiters_.erase(first, last);
  startLoads();
  for (auto& tell : late) tell();
}

bool RemoteImageLoader::whenAnswerLate(const std::string& url, std::function<void()> late) {
  KS_ASSERT_MAIN_QUEUE();
  if (!loads_.contains(url) && std::find(queued_.begin(), queued_.end(), url) == queued_.end()) return false;
  lateWaiters_.emplace(url, std::move(late));
  return true;
}

void RemoteImageLoader::fetch(const std::string& url, std::shared_ptr<BudgetShare> room) {
  KS_ASSERT_MAIN_QUEUE();
  // The disk cache first: read on the pool, like a download.
  auto load = loads_.find(url);
  if (load == loads_.end()) return;
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  decodeInBackground<CachedRead>(
      [file = diskCachePath(url), rooms = roomsFor(load->second), room = std::move(room)]() mutable {
        KS_ASSERT_OFF_MAIN_QUEUE();
        return readCached(file, rooms, std::move(room));
      },
      [weak, url, serial = load->second.serial](CachedRead read) {
        auto self = weak.lock();
        if (!self || !self->current(url, serial)) return;
        if (!self->wanted_.contains(url)) return self->endLoad(url);
        if (read.waitsFor > 0) return self->fetchWhenRoom(url, serial, read.waitsFor);
        if (!read.bytes) return self->download(url);
        self->holdBody(url, read.bytes);
        self->decode(url, std::move(read.bytes), true);
      });
}

void RemoteImageLoader::fetchWhenRoom(const std::string& url, uint64_t serial, size_t bytes) {
  KS_ASSERT_MAIN_QUEUE();
  auto load = loads_.find(url);
  if (load == loads_.end()) return;
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  const std::shared_ptr<ByteBudget> budget = roomsFor(load->second).forBytes(bytes);
  takeWhenRoom(budget, bytes, &RunLoop::main(), [weak, url, serial](std::shared_ptr<BudgetShare> room) {
    auto self = weak.lock();
    if (self && self->current(url, serial)) self->fetch(url, std::move(room));
  });
}

void RemoteImageLoader::download(const std::string& url) {
  KS_ASSERT_MAIN_QUEUE();
  auto load = loads_.find(url);
  if (load == loads_.end()) return;
  HttpRequest request;
  request.url = url;
  request.followsRedirects = true;
  request.maximumReplyBytes = kMaxFileBytes;
  // A host that does not take the connection gives its slot up soon, one
  // that stops sending a little later; a photo over a slow link is not cut.
  request.connectTimeoutInterval = kConnectSeconds;
  request.timeoutInterval = 0;
  request.stallTimeoutInterval = stallSeconds_;
  request.minimumBytesPerSecond = kMinBytesPerSecond;
  const BodyRooms rooms = roomsFor(load->second);
  request.bodyBudget = rooms.large;
  request.smallBodyBudget = rooms.small;
  request.smallBodyBytes = rooms.smallBytes;
  request.bodyRoom = std::move(load->second.room);
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  const uint64_t serial = load->second.serial;
  request.answered = [weak, url, serial] {
    if (auto self = weak.lock()) self->answeredInTime(url, serial);
  };
  if ((load->second.counted || load->second.probe) && !load->second.answerTimer)
    load->second.answerTimer = Timer::scheduledTimer(kAnswerSeconds, true, [weak, url, serial](Timer&) {
      if (auto self = weak.lock()) self->answerLate(url, serial);
    });
  load->second.transfer = HttpClient::shared()->send(
      std::move(request), [weak, url, serial](HttpResponse& response, const OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        auto self = weak.lock();
        if (!self || !self->current(url, serial)) return;  // cancelled: nobody waits for it
        Load& load = self->loads_[url];
        load.transfer = 0;
        load.receivedAtCheck = 0;
        const bool fast = response.statusCode == 0 && error && failedFast(*error);
        if (response.statusCode != 0 || fast) self->silentHosts_.erase(load.host);
        if (error && response.roomWaitedFor > 0 && load.roomRetries < kRetries) {
          // Cut while it waited for room: the host may have given up on a
          // reader that stopped, which is no fault of its own.
          ++load.roomRetries;
          return self->askWithRoom(url, response.roomWaitedFor);
        }
        if (response.statusCode == 0 && error && error->code == kURLErrorTimedOut) {
          // No answer within the bounds: silent.
          if (self->silentHosts_.size() >= kMaxSilentHosts) self->silentHosts_.clear();
          self->silentHosts_.insert(load.host);
          self->answering_.erase(load.host);
        }
        if (fast && load.retries < kRetries) {
          ++load.retries;
          return self->download(url);
        }
        if (error || response.statusCode < 200 || response.statusCode >= 300)
          return self->decoded(url, nullptr, false, {});
        // The body goes to the pool as it came: a photo's megabytes are not
        // copied here. Its share of the budget goes when its last holder does.
        auto bytes = std::shared_ptr<const std::string>(
            new std::string(std::move(response.body)),
            [share = std::move(response.bodyShare)](const std::string* body) { delete body; });
        self->holdBody(url, bytes);
        self->decode(url, std::move(bytes), false);
      });
}

void RemoteImageLoader::askWithRoom(const std::string& url, size_t bytes) {
  KS_ASSERT_MAIN_QUEUE();
  Load& load = loads_[url];
  load.waitsForRoom = true;
  const uint64_t serial = load.serial;
  // Waiting on the budget, not on its host: it is out of its count, and
  // its room is taken where such loads hold theirs.
  if (load.counted || load.probe) leaveTotal(url);
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  takeWhenRoom(lateBudget_, std::min(bytes, lateBudget_->limit()), &RunLoop::main(),
               [weak, url, serial](std::shared_ptr<BudgetShare> room) {
                 auto self = weak.lock();
                 if (!self || !self->current(url, serial)) return;  // nobody waits for it: the room goes
                 Load& load = self->loads_[url];
                 load.waitsForRoom = false;
                 load.room = std::move(room);
                 self->download(url);
               });
}

void RemoteImageLoader::decode(const std::string& url, std::shared_ptr<const std::string> bytes, bool fromDisk) {
  KS_ASSERT_MAIN_QUEUE();
  auto load = loads_.find(url);
  if (load == loads_.end()) return;
  std::vector<std::pair<std::string, ImageDecodeOptions>> sizes;
  if (auto it = wanted_.find(url); it != wanted_.end())
    for (const auto& [key, wanted] : it->second) sizes.emplace_back(key, wanted.options);
  if (sizes.empty()) return endLoad(url);  // nobody waits for it any more
  std::weak_ptr<RemoteImageLoader> weak = weakAs<RemoteImageLoader>();
  decodeInBackground<Decoded>(
      [bytes, sizes = std::move(sizes), file = diskCachePath(url), fromDisk] {
        Decoded images;
        for (const auto& [key, options] : sizes) images.emplace_back(key, decodeImage(*bytes, options));
        const bool any = std::any_of(images.begin(), images.end(), [](const auto& i) { return i.second != nullptr; });
        if (any && !fromDisk) storeFile(file, *bytes);  // only pictures are kept
        return images;
      },
      [weak, url, bytes, fromDisk, serial = load->second.serial](Decoded images) mutable {
        auto self = weak.lock();
        if (!self || !self->current(url, serial)) return;
        self->decoded(url, std::move(bytes), fromDisk, std::move(images));
      });
}

void RemoteImageLoader::decoded(const std::string& url, std::shared_ptr<const std::string> bytes, bool fromDisk,
                                Decoded images) {
  KS_ASSERT_MAIN_QUEUE();
  // A stored file that is no picture (any more) is downloaded again.
  const bool any = std::any_of(images.begin(), images.end(), [](const auto& i) { return i.second != nullptr; });
  if (fromDisk && !any && !images.empty() && wanted_.contains(url)) {
    holdBody(url, std::make_shared<const std::string>());
    return download(url);
  }
  for (const auto& [key, image] : images) {
    if (image) remember(key, image);
    finished(url, key, image);
  }
  auto it = wanted_.find(url);
  if (it != wanted_.end() && it->second.empty()) wanted_.erase(it), it = wanted_.end();
  if (it == wanted_.end()) return endLoad(url);
  // Sizes asked for while these were decoded, or before a failed download.
  if (!bytes) {
    auto waiting = std::move(it->second);
    wanted_.erase(it);
    endLoad(url);
    for (auto& [key, wanted] : waiting) tell(url, wanted, nullptr);
    return;
  }
  decode(url, std::move(bytes), fromDisk);
}

void RemoteImageLoader::finished(const std::string& url, const std::string& key, const ImagePtr& image) {
  KS_ASSERT_MAIN_QUEUE();
  auto forURL = wanted_.find(url);
  if (forURL == wanted_.end()) return;
  auto it = forURL->second.find(key);
  if (it == forURL->second.end()) return;
  Wanted wanted = std::move(it->second);
  forURL->second.erase(it);
  tell(url, wanted, image);
}

void RemoteImageLoader::tell(const std::string& url, Wanted& wanted, const ImagePtr& image) {
  for (auto& completion : wanted.completions) completion(image);
  for (auto& weakView : wanted.views) {
    auto view = weakView.lock();
    if (!view || imageURLOf(*view) != url) continue;
    if (image) {
      setState(*view, State::Shown);
      view->setImage(image);
    } else if (stateOf(*view) == State::Loading) {
      setState(*view, State::Failed);  // the placeholder stays; a picture shown at another size too
    }
  }
}

ImagePtr RemoteImageLoader::cachedImage(const std::string& url, const ImageDecodeOptions& options) {
  auto it = memory_.find(cacheKey(url, options));
  if (it == memory_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->second.order);
  return it->second.image;
}

ImageDecodeOptions RemoteImageLoader::screenDecodeOptions() {
  // No view shows a picture larger than the screen.
  ImageDecodeOptions options;
  const auto screen = Screen::mainScreen();
  const Size size = screen->bounds().size;
  options.maxPixels = {std::ceil(size.width * screen->scale()), std::ceil(size.height * screen->scale())};
  return options;
}

ImageDecodeOptions RemoteImageLoader::decodeOptionsFor(const ImageView& view) {
  const Size size = view.bounds().size;
  ImageDecodeOptions options = screenDecodeOptions();
  if (size.width <= 0 || size.height <= 0) return options;
  // Each fit decoded to the size it is drawn at on each side; a picture
  // drawn at its own size is seen only through its view.
  switch (view.contentMode()) {
    case ContentMode::ScaleAspectFill: options.fit = ImageFit::Cover; break;
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: options.fit = ImageFit::Fill; break;
    default: options.fit = ImageFit::Inside; break;
  }
  const double scale = Screen::mainScreen()->scale();
  options.maxPixels = {std::ceil(size.width * scale), std::ceil(size.height * scale)};
  return options;
}

void RemoteImageLoader::remember(const std::string& key, const ImagePtr& image) {
  if (auto it = memory_.find(key); it != memory_.end()) {
    memoryBytes_ -= it->second.bytes;
    recent_.erase(it->second.order);
    memory_.erase(it);
  }
  const size_t bytes = pixelBytes(*image);
  recent_.push_front(key);
  memory_[key] = Entry{image, bytes, recent_.begin()};
  memoryBytes_ += bytes;
  while (memoryBytes_ > kMemoryLimit && !recent_.empty()) {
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
