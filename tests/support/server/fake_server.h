#pragma once
// An in-process HTTP server on 127.0.0.1 (ephemeral port) that records every
// request and answers what the test scripts: JSON envelopes, HTML pages,
// other content types and statuses, slow replies and dropped connections.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/value.h"

namespace kstest {

struct FakeReply {
  int status = 200;
  std::string contentType = "text/html";
  std::string body;
  // When set, the body instead: one copy shared by every request answered
  // with it, so large bodies cost the server what they cost once.
  std::shared_ptr<const std::string> sharedBody;
  double delaySeconds = 0;      // real time, cut short when the server stops
  bool dropConnection = false;  // headers, then the connection closes mid-body
  bool chunked = false;         // the body streamed without a length
  double pieceSeconds = 0;      // streamed, pieceBytes this far apart (real time): a slow but steady link
  size_t pieceBytes = 64 * 1024;
  bool sized = false;  // streamed in pieces with its length sent first, not chunked
  std::vector<std::pair<std::string, std::string>> headers;  // sent besides the content type

  // The service's envelope; its server labels JSON as text/html.
  static FakeReply envelope(bool result, kit::Value code = nullptr, kit::Value dataJson = nullptr);
  static FakeReply json(const kit::Value& body, std::string contentType = "text/html", int status = 200);
  static FakeReply text(std::string body, std::string contentType = "text/html", int status = 200);
  static FakeReply htmlErrorPage(int status = 200);
  // Picture bytes (pngBytes, jpegBytes of ui/image_bytes.h) as an image server sends them.
  static FakeReply image(std::string bytes, std::string contentType = "image/png");
  static FakeReply dropped();
  // Sent only once the test releases `holdName` (or the server stops).
  std::string holdName;
  // When set: the body's length and its first pieceBytes are sent, then the
  // connection is cut once the test releases this name (or the server
  // stops), as a server that gives up on a reader does.
  std::string cutName;
  // When set: the body's length and its first pieceBytes are sent, then
  // the rest once the test releases this name: a host that sent a span's
  // bytes and has the rest still to come.
  std::string restName;

  FakeReply after(double seconds) const {
    FakeReply r = *this;
    r.delaySeconds = seconds;
    return r;
  }
  FakeReply heldAs(std::string name) const {
    FakeReply r = *this;
    r.holdName = std::move(name);
    return r;
  }
  FakeReply cutAs(std::string name) const {
    FakeReply r = *this;
    r.cutName = std::move(name);
    return r;
  }
  FakeReply restAs(std::string name) const {
    FakeReply r = *this;
    r.restName = std::move(name);
    return r;
  }
};

struct RecordedFile {
  std::string name, fileName, contentType, data;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string cookie;  // the Cookie header as sent
  std::string body;
  // Form fields in body order (url-encoded or multipart text parts); a field
  // sent as a bare name has no "=" and is recorded with an empty value.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<RecordedFile> files;

  bool has(const std::string& name) const;
  // The first value of a field, or the empty text.
  std::string field(const std::string& name) const;
  size_t count(const std::string& name) const;
};

class FakeServer {
 public:
  FakeServer();  // binds and listens at once
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  std::string baseURL() const;  // "http://127.0.0.1:<port>"

  // Replies for a path ("/user/login"): queued replies are used once each in
  // order, then the path's standing reply, then the default reply.
  void enqueue(const std::string& path, FakeReply reply);
  void setReply(const std::string& path, FakeReply reply);
  void setDefaultReply(FakeReply reply);
  // Replies for a path chosen from each request (its fields, say); used
  // before the queued replies. Called on the server's threads.
  using Responder = std::function<FakeReply(const RecordedRequest& request)>;
  void setResponder(const std::string& path, Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  size_t requestCount() const;
  // The most requests that were being answered at one time.
  size_t mostAtOnce() const;
  void clearRequests();
  // Sends every reply held as `name`, now and later.
  void release(const std::string& name);
  // Blocks (real time, bounded) until at least `n` requests have arrived.
  bool waitForRequests(size_t n, double realSeconds = 60) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace kstest
