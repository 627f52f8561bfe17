#include "service/Service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>

#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/url.h"
#include "service/Call.h"
#include "service/Seed.h"
#include "service/Store.h"

namespace service {

namespace {

constexpr const char* kContentType = "text/plain; charset=utf-8";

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

std::string envelope(bool result, const kit::Value& code, const kit::Value& dataJson) {
  kit::Value v = kit::Value::object();
  v["result"] = result;
  v["code"] = code;
  v["dataJson"] = dataJson;
  return v.dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

bool plainHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
      return false;
  return true;
}

}  // namespace

struct Service::Impl {
  httplib::Server server;
  std::thread thread;
  std::unique_ptr<Store> store;
  kit::Value apiMap;
  Operations operations;
  std::mutex logMutex;
  bool started = false;
};

Service::Service(Settings settings) : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {}

Service::~Service() { stop(); }

Store& Service::store() { return *impl_->store; }

std::string Service::baseURL() const { return "http://" + settings_.host + ":" + std::to_string(port_); }

bool Service::isRunning() const { return impl_->started && impl_->server.is_running(); }

std::string Service::pathOf(int api) const {
  const kit::Value& map = impl_->apiMap;
  if (api < 0 || !map.is_array() || static_cast<size_t>(api) >= map.size()) return {};
  const kit::Value* url = kit::find(map[static_cast<size_t>(api)], "url");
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

  impl_->store = std::make_unique<Store>(settings_.dataRoot / "KestovaService.sqlite", settings_.threads);
  std::string why;
  if (!impl_->store->open(settings_.resourcesFolder / "service" / "Schema.plist", &why)) return fail(why);
  try {
    const bool fresh = seedIfEmpty(settings_, *impl_->store);
    if (seeded) *seeded = fresh;
  } catch (const std::exception& e) {
    return fail(std::string("seeding failed: ") + e.what());
  }

  addAccountOperations(impl_->operations);
  addRecordOperations(impl_->operations);
  addAppOperations(impl_->operations);
  addDoctorOperations(impl_->operations);
  addContentOperations(impl_->operations);
  addManagementOperations(impl_->operations);
  addReminderOperations(impl_->operations);

  auto& svr = impl_->server;
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_max_count(1000);
  svr.set_keep_alive_timeout(2);
  svr.set_read_timeout(5, 0);
  svr.set_write_timeout(5, 0);
  svr.set_payload_max_length(settings_.maxBodyBytes);
  const int threads = settings_.threads < 4 ? 4 : settings_.threads;
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };

  auto log = [this](const std::string& line) {
    if (!settings_.log) return;
    std::lock_guard lock(impl_->logMutex);
    settings_.log(line);
  };

  for (const auto& [api, operation] : impl_->operations) {
    const std::string path = pathOf(api);
    if (path.empty()) continue;
    const Operation op = operation;
    const int number = api;
    svr.Post(path, [this, op, number, path, log](const httplib::Request& req, httplib::Response& res) {
      kit::Value code = 0;
      kit::Value data;
      bool ok = true;
      std::string detail;
      try {
        const std::string type = req.get_header_value("Content-Type");
        if (!req.body.empty() && type.rfind("application/x-www-form-urlencoded", 0) != 0)
          refuse("content type " + type);
        std::string host = req.get_header_value("Host");
        if (!plainHost(host)) host = settings_.host + ":" + std::to_string(port_);
        Call call(settings_, *impl_->store, parseForm(req.body, settings_.maxFields), "http://" + host);
        data = op(call);
      } catch (const Fault& f) {
        ok = false;
        code = f.code;
        detail = f.detail;
      } catch (const std::exception& e) {
        ok = false;
        code = code::kBusy;
        detail = e.what();
      }
      res.set_content(envelope(ok, code, ok ? data : kit::Value()), kContentType);
      if (!ok) log("API " + std::to_string(number) + " " + path + " refused: " + kit::stringValue(code) + " (" + detail + ")");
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

  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(envelope(false, code::kBadRequest, nullptr), kContentType);
  });

  if (settings_.port == 0) port_ = svr.bind_to_any_port(settings_.host);
  else port_ = svr.bind_to_port(settings_.host, settings_.port) ? settings_.port : -1;
  if (port_ <= 0) {
    port_ = 0;
    impl_->store->close();
    return fail("cannot listen on " + settings_.host + ":" + std::to_string(settings_.port));
  }
  impl_->started = true;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop() before the accept loop runs would be lost and the join would hang.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void Service::stop() {
  if (!impl_->started) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->store->close();
  impl_->started = false;
}

}  // namespace service
