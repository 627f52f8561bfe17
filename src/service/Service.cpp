#include "service/Service.h"

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/url.h"
#include "kit/foundation/value.h"
#include "service/Call.h"
#include "service/DeviceCookies.h"
#include "service/HttpServer.h"
#include "service/Members.h"
#include "service/Password.h"
#include "service/Seed.h"
#include "service/Store.h"

namespace service {

namespace {

constexpr const char* kContentType = "text/plain; charset=utf-8";
// The room of a reply of a fixed shape (a member's fields, a position, a
// record's advice): its texts are bounded where they are stored.
constexpr size_t kFixedReply = 16 << 10;

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    char32_t cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, least = 0x10000;
    else return false;
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool decodeFormText(std::string_view in, std::string& out) {
  std::string spaced(in);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  auto decoded = kit::percentDecode(spaced);
  if (!decoded) return false;
  out = std::move(*decoded);
  return true;
}

// The url-encoded body as fields, refusing what no client of ours sends:
// broken escapes, text that is not UTF-8, repeated names, too many fields.
Fields parseForm(std::string_view body, size_t maxFields) {
  Fields fields;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    if (fields.size() >= maxFields) refuse("too many fields");
    size_t eq = pair.find('=');
    std::string name, value;
    if (!decodeFormText(pair.substr(0, eq), name) ||
        !decodeFormText(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value))
      refuse("broken escape in the form");
    if (!validUtf8(name) || !validUtf8(value)) refuse("form text that is not UTF-8");
    if (name.empty()) refuse("a field without a name");
    for (const auto& f : fields)
      if (f.first == name) refuse("field " + name + " given twice");
    fields.emplace_back(std::move(name), std::move(value));
  }
  return fields;
}

// The reply's envelope around dataJson given as JSON text.
std::string envelopeAround(bool result, const kit::Value& code, std::string dataJson,
                           const kit::Value& more = kit::Value::object()) {
  std::string head = "{\"result\":";
  head += result ? "true" : "false";
  head += ",\"code\":" + kit::jsonText(code) + ",\"dataJson\":";
  dataJson.insert(0, head);
  for (const auto& [key, value] : more.items()) dataJson += "," + kit::jsonText(key) + ":" + kit::jsonText(value);
  dataJson += '}';
  return dataJson;
}

std::string envelope(bool result, const kit::Value& code, const kit::Value& dataJson,
                     const kit::Value& more = kit::Value::object()) {
  return envelopeAround(result, code, kit::jsonText(dataJson), more);
}

// How many levels of arrays and objects a value nests, walked without
// recursion.
int nesting(const kit::Value& v) {
  int deepest = 0;
  std::vector<std::pair<const kit::Value*, int>> open{{&v, 1}};
  while (!open.empty()) {
    const auto [at, level] = open.back();
    open.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const kit::Value& member : *at) open.emplace_back(&member, level + 1);
  }
  return deepest;
}

// Refusals are logged at most `kLines` a window; the rest are counted and
// the count is logged when the next window opens, so a flood of bad requests
// cannot flood the log.
class RefusalLog {
 public:
  explicit RefusalLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

  void operator()(const std::string& line) {
    if (!sink_) return;
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart_ >= kWindow) {
      if (dropped_) sink_(std::to_string(dropped_) + " more refused requests not logged");
      windowStart_ = now;
      logged_ = dropped_ = 0;
    }
    if (logged_ < kLines) {
      ++logged_;
      sink_(line);
    } else {
      ++dropped_;
    }
  }

 private:
  static constexpr size_t kLines = 20;
  static constexpr std::chrono::seconds kWindow{10};
  std::function<void(const std::string&)> sink_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_{};
  size_t logged_ = 0, dropped_ = 0;
};

// The member a password request names, as its lane in the queue of
// password checks: the account signing in, the member changing a password,
// the number registering or resetting. Read from the raw form without
// decoding the rest; at most a short value, so a large body costs a scan.
std::string memberNamed(std::string_view body) {
  for (const std::string_view name : {"account=", "accountId=", "phone="}) {
    for (size_t at = 0; (at = body.find(name, at)) != std::string_view::npos; at += name.size()) {
      if (at != 0 && body[at - 1] != '&') continue;
      const size_t start = at + name.size(), end = std::min(body.find('&', start), body.size());
      std::string value;
      if (end - start > 256 || !decodeFormText(body.substr(start, end - start), value)) return {};
      return value;
    }
  }
  return {};
}

// Sets aside room in the body budget for what reading the request takes
// beyond its bytes: a request that finds it held by others is told to try
// again (1000); one that alone would take more than the whole budget is
// refused (1001).
void holdForReading(size_t bytes) {
  switch (HttpServer::holdMore(bytes)) {
    case HttpServer::Room::held: return;
    case HttpServer::Room::taken: throw std::runtime_error("the memory for reading requests is taken");
    case HttpServer::Room::beyond:
      throw TooCostly{{code::kBadRequest, "reading it takes more memory than the service gives all requests"}};
  }
}

size_t formBytes(const Fields& fields) {
  size_t bytes = 0;
  for (const auto& [name, value] : fields) bytes += sizeof name + name.capacity() + sizeof value + value.capacity();
  return bytes;
}

}  // namespace

Operations allOperations() {
  Operations ops;
  addAccountOperations(ops);
  addRecordOperations(ops);
  addAppOperations(ops);
  addDoctorOperations(ops);
  addContentOperations(ops);
  addManagementOperations(ops);
  addReminderOperations(ops);
  return ops;
}

struct Service::Impl {
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  std::unique_ptr<Store> store;
  kit::Value apiMap;
  Operations operations;
  std::unique_ptr<RefusalLog> refusals;
  Throttle throttle;
  DeviceCookies devices;
  std::unique_ptr<ReplyBudget> replies;
  bool started = false;
};

Service::Service(Settings settings) : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {}

Service::~Service() { stop(); }

Store& Service::store() { return *impl_->store; }

size_t Service::replyBytesHeld() const { return impl_->replies ? impl_->replies->held() : 0; }
size_t Service::bodyBytesHeld() const { return impl_->server ? impl_->server->bodyBytesHeld() : 0; }
size_t Service::passwordChecksWaiting() const { return impl_->throttle.waiting(); }
size_t Service::replyBytesPeak() const { return impl_->replies ? impl_->replies->peak() : 0; }
void Service::resetReplyBytesPeak() {
  if (impl_->replies) impl_->replies->resetPeak();
}

std::string Service::baseURL() const { return "http://" + settings_.host + ":" + std::to_string(port_); }

bool Service::isRunning() const { return impl_->started && impl_->server && impl_->server->is_running(); }

std::string Service::pathOf(Api api) const {
  const kit::Value& map = impl_->apiMap;
  const int number = apiNumber(api);
  if (number < 0 || !map.is_array() || static_cast<size_t>(number) >= map.size()) return {};
  const kit::Value* url = kit::find(map[static_cast<size_t>(number)], "url");
  return url && url->is_string() && !url->get<std::string>().empty() ? "/" + url->get<std::string>() : std::string();
}

bool Service::start(std::string* error, bool* seeded) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (impl_->started) return true;
  if (settings_.dataRoot.empty()) return fail("no data folder given");
  if (!kit::paths::ensureFolder(settings_.dataRoot)) return fail("cannot create " + settings_.dataRoot.string());

  kit::OptError mapError;
  impl_->apiMap = kit::readPropertyListFile(settings_.resourcesFolder / "NetConnectionAPI_Map.plist", &mapError);
  if (!impl_->apiMap.is_array()) return fail("unreadable API map under " + settings_.resourcesFolder.string());
  // An operation the map gives no path would never be reached: refuse to start.
  impl_->operations = allOperations();
  for (const auto& [api, operation] : impl_->operations)
    if (pathOf(api).empty())
      return fail("API " + std::to_string(apiNumber(api)) + " has an operation but no path in the API map under " +
                  settings_.resourcesFolder.string());

  impl_->store = std::make_unique<Store>(settings_.dataRoot / "KestovaService.sqlite", settings_.threads);
  std::string why;
  if (!impl_->store->open(settings_.resourcesFolder / "service" / "Schema.plist", &why)) return fail(why);
  bool fresh = false;
  try {
    fresh = seedIfEmpty(settings_, *impl_->store);
    if (seeded) *seeded = fresh;
    impl_->store->write(ensureAliasKey);
  } catch (const std::exception& e) {
    return fail(std::string("seeding failed: ") + e.what());
  }

  std::string warning;
  bool madeKey = false;
  const auto keyFile = settings_.dataRoot / "DeviceCookieKey";
  if (!impl_->devices.open(keyFile, &why, &warning, &madeKey)) {
    impl_->store->close();
    return fail(why);
  }
  if (!warning.empty() && settings_.log) settings_.log(warning);
  // Members' data without its key: the key was removed, and a new one means
  // every device cookie given out before is unknown.
  if (madeKey && !fresh && settings_.log)
    settings_.log("device cookie key " + keyFile.string() +
                  " was missing and a new one is made: every device cookie given out before no longer names its "
                  "device, so those devices wait after others' wrong passwords like any other until their member "
                  "signs in on them again");

  setPasswordHashers(settings_.passwordHashers);
  impl_->replies = std::make_unique<ReplyBudget>(settings_.replyBudgetBytes);

  impl_->refusals = std::make_unique<RefusalLog>(settings_.log);
  auto log = [refusals = impl_->refusals.get()](const std::string& line) { (*refusals)(line); };
  ConnectionLimits limits;
  limits.maxConnections = std::max<size_t>(settings_.maxConnections, 16);
  // Each connection is a descriptor: leave room for the store and files.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    limits.maxConnections = std::min<size_t>(limits.maxConnections, std::max<rlim_t>(files.rlim_cur, 256) - 128);
  limits.maxHeadBytes = settings_.maxHeadBytes;
  limits.maxHeaderLines = settings_.maxHeaderLines;
  limits.maxBodyBytes = settings_.maxBodyBytes;
  limits.bodyBudget = std::max(settings_.bodyBudgetBytes, settings_.maxBodyBytes);
  impl_->server = std::make_unique<HttpServer>(limits, envelope(false, code::kBadRequest, nullptr), log);
  auto& svr = *impl_->server;
  svr.setFailureReply(envelope(false, code::kBusy, nullptr));
  svr.set_tcp_nodelay(true);
  svr.set_payload_max_length(settings_.maxBodyBytes);
  // Sign-ins queue for the hashers without holding a worker a read needs.
  // Their threads take what hashing needs as the service starts: under a
  // limit on memory, what other requests took meanwhile leaves them able to
  // hash.
  std::vector<std::string> slow;
  for (Api api : passwordOperations())
    if (auto path = pathOf(api); !path.empty()) slow.push_back(path);
  svr.setSlowPaths(slow, settings_.passwordHashers, settings_.passwordQueue, envelope(false, code::kBusy, nullptr),
                   memberNamed, [] { prepareToHash(); });

  for (const auto& [api, operation] : impl_->operations) {
    const std::string path = pathOf(api);
    const Operation op = operation.run;
    const std::vector<std::string_view> codes = operation.codes;
    const int number = apiNumber(api);
    const bool slow =
        std::find(passwordOperations().begin(), passwordOperations().end(), api) != passwordOperations().end();
    // The body is read here, not by the library: its own reading stops
    // url-encoded forms at 8 KB (HTTP 413), far below the service's cap.
    svr.Post(path, [this, op, codes, number, slow, path, log](const httplib::Request& req, httplib::Response& res,
                                                              const httplib::ContentReader& reader) {
      std::string body;
      bool read = false, tooLarge = false;
      const size_t cap = settings_.maxBodyBytes;
      if (req.is_multipart_form_data())
        read = reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
      else
        // The cap holds for chunked bodies too, which carry no length.
        read = reader([&body, &tooLarge, cap](const char* data, size_t length) {
          if (length > cap - body.size()) {
            tooLarge = true;
            return false;
          }
          body.append(data, length);
          return true;
        });
      if (!read) {
        // The library has set 413 for a length past the cap, else 400.
        if (tooLarge) res.status = 413;
        res.set_header("Connection", "close");
        res.set_content(envelope(false, code::kBadRequest, nullptr), kContentType);
        log("API " + std::to_string(number) + " " + path + " refused: body not read (HTTP " +
            std::to_string(res.status) + ")");
        return;
      }
      kit::Value code = 0;
      kit::Value data, more = kit::Value::object();
      std::optional<std::string> text;
      size_t room = 0;
      bool ok = true;
      std::string detail;
      try {
        const std::string type = req.get_header_value("Content-Type");
        if ((!body.empty() || req.is_multipart_form_data()) && type.rfind("application/x-www-form-urlencoded", 0) != 0)
          refuse("content type " + type);
        // The body's copy here and its fields are held in the body budget
        // beside its bytes, as are the values read from it.
        holdForReading(body.capacity());
        Fields fields = parseForm(body, settings_.maxFields);
        holdForReading(formBytes(fields));
        body = std::string();
        // Addresses in replies name the configured address, never the Host header.
        Call call(settings_, *impl_->store, impl_->throttle, *impl_->replies, std::move(fields), baseURL(),
                  req.remote_addr);
        std::string cookies;
        for (auto [at, end] = req.headers.equal_range("Cookie"); at != end; ++at)
          cookies += (cookies.empty() ? "" : "; ") + at->second;
        call.setDevices(&impl_->devices, std::move(cookies));
        call.setClientLeft(HttpServer::clientLeft);
        call.setMemory([](size_t bytes) {
          holdForReading(bytes);
          return true;
        });
        // Every reply begins with room for a reply of a fixed shape; one
        // that lists more takes room for its list before building it. A
        // password check is not parked once queued for its hasher.
        call.replyRoom(kFixedReply, slow);
        data = op(call);
        more = call.replyMembers();
        // No reply goes out that its client would not read: one level for
        // the envelope around dataJson and the members beside it.
        if (nesting(data) >= kit::kMaxJsonDepth || nesting(more) > kit::kMaxJsonDepth)
          throw std::runtime_error("a reply nested deeper than its client reads");
        text = call.takeReplyText();
        room = call.replyRoomTaken();
        for (const auto& [name, value] : call.replyHeaders()) res.set_header(name, value);
      } catch (const NoRoom&) {
        return;  // parked by the connection layer, to be made again
      } catch (const Fault& f) {
        ok = false;
        code = f.code;
        detail = f.detail;
        // A code its operation did not register may have no text for the
        // member in the API map: a fault of the service, never shipped.
        if (!code::answers(codes, f.code)) {
          std::fprintf(stderr, "API %d answered the unregistered code %s\n", number, f.code.c_str());
          assert(!"an operation answered a code it did not register");
          code = code::kBusy;
        }
      } catch (const std::exception& e) {
        ok = false;
        code = code::kBusy;
        detail = e.what();
      }
      if (!ok) res.set_content(envelope(false, code, nullptr), kContentType);
      else if (text) {
        // A page may be large: wrapped where it lies and moved, not copied.
        res.set_content(std::string(), kContentType);
        res.body = envelopeAround(true, code, std::move(*text), more);
      } else {
        res.set_content(envelope(true, code, data, more), kContentType);
        // Only content the service was given at its start (plans, doctors)
        // grows a reply of a fixed shape past its room.
        if (res.body.size() > room) impl_->replies->take(res.body.size() - room, true);
      }
      if (!ok)
        log("API " + std::to_string(number) + " " + path + " refused: " + kit::stringValue(code) + " (" + detail + ")");
    });
    svr.Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", "POST");
      res.set_content(envelope(false, code::kBadRequest, nullptr), kContentType);
    });
  }
  // Pages, scripts and pictures the application loads by address.
  const auto statics = settings_.resourcesFolder / "service" / "static";
  svr.set_mount_point("/static", statics.string());
  svr.set_mount_point("/resource/app/ios/js", (statics / "js").string());
  kit::paths::ensureFolder(settings_.dataRoot / "avatars");
  svr.set_mount_point("/avatars", (settings_.dataRoot / "avatars").string());
  svr.set_file_extension_and_mimetype_mapping("js", "application/javascript");
  // The update offer's download address, with its version and type in the query.
  svr.Get("/ios/download/new", [statics](const httplib::Request&, httplib::Response& res) {
    std::ifstream in(statics / "download.html");
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(page, "text/html; charset=utf-8");
  });

  // A path the library decoded to one holding a NUL or another control
  // character would be cut short where files are opened: refused.
  svr.set_pre_routing_handler([log](const httplib::Request& req, httplib::Response& res) {
    if (std::none_of(req.path.begin(), req.path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 400;
    res.set_content(envelope(false, code::kBadRequest, nullptr), kContentType);
    log("a path with a control character refused");
    return httplib::Server::HandlerResponse::Handled;
  });

  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(envelope(false, code::kBadRequest, nullptr), kContentType);
  });

  if (settings_.port == 0) port_ = svr.bindToAnyPort(settings_.host);
  else port_ = svr.bindToPort(settings_.host, settings_.port) ? settings_.port : -1;
  if (port_ <= 0) {
    port_ = 0;
    impl_->store->close();
    return fail("cannot listen on " + settings_.host + ":" + std::to_string(settings_.port));
  }
  impl_->started = true;
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost and the join would hang.
  for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void Service::stop() {
  if (!impl_->started) return;
  impl_->server->shutdown();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->store->close();
  impl_->started = false;
}

}  // namespace service
