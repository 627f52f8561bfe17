/*
 * Runs an HTTP server on its own thread and answers GET and POST requests from scripted replies.
 * Impl::handle picks the reply, records the request and counts it as being answered under one
 * lock, then waits out a hold or delay and chooses how the body is sent. Tests and server threads
 * meet at one mutex and one condition variable, signalled when a request arrives, a name is
 * released or the server stops. Streamed bodies are written after handle has returned, so their
 * providers own the data they send.
 */
#include "fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace kstest {

namespace {

// Splits at "&" and decodes both sides, with "+" as a space: "a=1&&b" gives ("a", "1") and ("b",
// ""), the empty piece being skipped.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name = httplib::detail::decode_url(pair.substr(0, eq), true);
      std::string value = eq == std::string::npos ? "" : httplib::detail::decode_url(pair.substr(eq + 1), true);
      fields.emplace_back(std::move(name), std::move(value));
    }
    // After the last piece `end` is the body's size, so `start` passes it and the loop ends.
    start = end + 1;
  }
  return fields;
}

}  // namespace

FakeReply FakeReply::envelope(bool result, kit::Value code, kit::Value dataJson) {
  kit::Value v = kit::Value::object();
  v["result"] = result;
  v["code"] = std::move(code);
  v["dataJson"] = std::move(dataJson);
  return json(v);
}

FakeReply FakeReply::json(const kit::Value& body, std::string contentType, int status) {
  return text(body.dump(), std::move(contentType), status);
}

FakeReply FakeReply::text(std::string body, std::string contentType, int status) {
  FakeReply r;
  r.status = status;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::image(std::string bytes, std::string contentType) {
  return text(std::move(bytes), std::move(contentType));
}

// The page says 500 whatever `status` is; with the default 200 a client can tell the failure only
// from the content.
FakeReply FakeReply::htmlErrorPage(int status) {
  return text("<html><head><title>Error</title></head><body><h1>500 Internal Server Error</h1></body></html>",
              "text/html", status);
}

// The 64 bytes are never sent: handle promises twice their number, 128, and fails the write. They
// must not be empty, since a promised length of 0 leaves no write to fail.
FakeReply FakeReply::dropped() {
  FakeReply r = text(std::string(64, 'x'));
  r.dropConnection = true;
  return r;
}

bool RecordedRequest::has(const std::string& name) const { return count(name) > 0; }

// A missing field and an empty one both give the empty text; has() tells them apart.
std::string RecordedRequest::field(const std::string& name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

size_t RecordedRequest::count(const std::string& name) const {
  size_t n = 0;
  for (const auto& f : fields) n += f.first == name;
  return n;
}

// `mutex` guards everything declared below `changed`; each wait on `changed` tests that state, so
// change it under the lock and notify afterwards.
struct FakeServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  // `answering` rises and falls with each handle call; `mostAtOnce` keeps its peak, which
  // clearRequests leaves alone.
  size_t answering = 0, mostAtOnce = 0;
  std::map<std::string, std::deque<FakeReply>> queued;
  std::map<std::string, FakeReply> standing;
  std::map<std::string, FakeServer::Responder> responders;
  std::set<std::string> released;
  FakeReply fallback = FakeReply::envelope(true);

  // The caller holds `mutex`. A used-up queue stays in the map, hence the test for empty before
  // the standing reply gets its turn.
  FakeReply replyFor(const std::string& path) {
    if (auto q = queued.find(path); q != queued.end() && !q->second.empty()) {
      FakeReply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    if (auto s = standing.find(path); s != standing.end()) return s->second;
    return fallback;
  }

  // Runs on several worker threads at once. The first body form that applies wins, in the order
  // below: a reply both `chunked` and `dropConnection` is streamed whole.
  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.contentType = req.get_header_value("Content-Type");
    rec.cookie = req.get_header_value("Cookie");
    rec.body = req.body;
    if (req.is_multipart_form_data()) {
      for (const auto& [name, item] : req.files) {
        if (item.filename.empty()) rec.fields.emplace_back(name, item.content);
        else rec.files.push_back({name, item.filename, item.content_type, item.content});
      }
    } else {
      // Any body that is not multipart is read as a form, so JSON text shows up as odd fields;
      // `rec.body` keeps it as sent.
      rec.fields = parseForm(req.body);
    }
    FakeReply reply;
    {
      // One lock for choosing and recording makes queued replies go out in the order the requests
      // are listed. A responder runs inside it, so it must not call the server's locking methods,
      // such as requests(): the mutex is not recursive.
      std::lock_guard lock(mutex);
      if (auto r = responders.find(req.path); r != responders.end()) reply = r->second(rec);
      else reply = replyFor(req.path);
      requests.push_back(std::move(rec));
      mostAtOnce = std::max(mostAtOnce, ++answering);
    }
    // Lowers the count on every return path. It takes the mutex itself, so no lock may still be
    // held when handle returns; time spent streaming afterwards is not counted.
    struct Done {
      Impl* impl;
      ~Done() {
        std::lock_guard lock(impl->mutex);
        --impl->answering;
      }
    } done{this};
    changed.notify_all();
    if (!reply.holdName.empty()) {
      std::unique_lock lock(mutex);
      // Has no time limit, so `stopping` must end it too, or the destructor's join would hang. A
      // name released earlier passes at once.
      changed.wait(lock, [&] { return stopping || released.count(reply.holdName) > 0; });
    }
    if (reply.delaySeconds > 0) {
      std::unique_lock lock(mutex);
      // The delay starts after any hold has ended. Wake-ups meant for others do not shorten it, as
      // only `stopping` satisfies the test.
      changed.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds), [this] { return stopping; });
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.headers.emplace(name, value);
    if (reply.chunked || reply.pieceSeconds > 0) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      const auto pause = std::chrono::duration<double>(reply.pieceSeconds);
      // A piece of 0 bytes would read as the end of the body.
      const size_t piece = std::max<size_t>(1, reply.pieceBytes);
      // Sends one piece per call, the first without a pause. With 65536-byte pieces, 150000 bytes
      // go as 65536, 65536 and 18928; a chunked body then gets one more call, where `n` is 0, to
      // finish it.
      auto provide = [this, body, pause, piece](size_t offset, httplib::DataSink& sink) {
        if (offset > 0 && pause.count() > 0) {
          std::unique_lock lock(mutex);
          if (changed.wait_for(lock, pause, [this] { return stopping; })) return false;
        }
        const size_t n = std::min(piece, body->size() - offset);
        if (n == 0) sink.done();
        else sink.write(body->data() + offset, n);
        return true;
      };
      // `sized` matters only here: alone, without `chunked` or `pieceSeconds`, it does not make a
      // reply stream.
      if (reply.sized)
        res.set_content_provider(
            body->size(), reply.contentType,
            [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
      else res.set_chunked_content_provider(reply.contentType, provide);
      return;
    }
    if (!reply.cutName.empty() || !reply.restName.empty()) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // At least one byte, or the offset would stay at 0 and the first piece be asked for again.
      // For a cut or a wait to happen, `pieceBytes` must be below the body's size: 10 of 100 bytes
      // leaves 90 to hold back.
      const size_t first = std::min(std::max<size_t>(1, reply.pieceBytes), body->size());
      const bool cut = !reply.cutName.empty();
      res.set_content_provider(body->size(), reply.contentType,
                               [this, body, first, cut, name = cut ? reply.cutName : reply.restName](
                                   size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(body->data(), first);
                                 {
                                   // The block ends before the rest is written, so the mutex is
                                   // not held during network output.
                                   std::unique_lock lock(mutex);
                                   changed.wait(lock, [&] { return stopping || released.count(name) > 0; });
                                   if (cut || stopping) return false;
                                 }
                                 return sink.write(body->data() + offset, body->size() - offset);
                               });
      return;
    }
    if (reply.sharedBody) {
      // The provider holds a share of the body, not a copy, and keeps it alive until the reply is
      // sent.
      res.set_content_provider(reply.sharedBody->size(), reply.contentType,
                               [body = reply.sharedBody](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
      return;
    }
    if (reply.dropConnection) {
      // Promise a body, then fail the write: the client sees the connection close.
      res.set_content_provider(reply.body.size() * 2, reply.contentType,
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, reply.contentType);
  }
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
  auto& svr = impl_->server;
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_timeout(1);
  // Idle kept-alive connections hold a worker each until they time out, so
  // screens that send many requests at once need more workers than cores.
  svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  svr.Post(".*", handler);
  svr.Get(".*", handler);
  // Binding comes before the thread starts, so the port is known to baseURL() and a failure throws
  // with no thread to join.
  port_ = svr.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeServer: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() before the accept loop runs would be lost and the join would hang.
  for (int i = 0; i < 120000 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held and delayed replies must be woken before the join, which waits for the workers they occupy.
// Setting `stopping` under the lock keeps a waiter from missing the notice between its test and
// its sleep.
FakeServer::~FakeServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServer::enqueue(const std::string& path, FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[path].push_back(std::move(reply));
}

void FakeServer::setReply(const std::string& path, FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->standing[path] = std::move(reply);
}

// While a path has a responder, its queued and standing replies are not used.
void FakeServer::setResponder(const std::string& path, Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->responders[path] = std::move(responder);
}

void FakeServer::setDefaultReply(FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(reply);
}

void FakeServer::release(const std::string& name) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released.insert(name);
  }
  impl_->changed.notify_all();
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeServer::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy, so moving entries out of it leaves the server's record whole.
  for (auto& r : requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

size_t FakeServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

size_t FakeServer::mostAtOnce() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->mostAtOnce;
}

void FakeServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

// Counts requests since the last clearRequests and returns false if time runs out first.
bool FakeServer::waitForRequests(size_t n, double realSeconds) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(realSeconds),
                                 [&] { return impl_->requests.size() >= n; });
}

}  // namespace kstest
