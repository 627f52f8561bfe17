#pragma once
// The local stand-in of the service's application server: form POSTs by API
// number (paths from the client's own API map) answered with the JSON reply
// envelope, static pages and pictures over GET, data in SQLite under the
// data root. Binds and listens on construction's start(); stops on stop().
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "api/Api.h"
#include "service/Settings.h"

namespace service {

class Store;

class Service {
 public:
  explicit Service(Settings settings);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Opens the store (seeding it on first start), binds and starts listening
  // on its own thread. False with `error` when any of that fails; `seeded`
  // tells whether this start filled a new store.
  bool start(std::string* error = nullptr, bool* seeded = nullptr);
  // Stops accepting, finishes the requests under way and closes the store.
  void stop();
  bool isRunning() const;

  int port() const { return port_; }
  std::string baseURL() const;  // "http://host:port"
  const Settings& settings() const { return settings_; }
  Store& store();
  // Bytes the replies being made and written hold now, and the most they
  // held at once since the start or the last resetReplyBytesPeak().
  size_t replyBytesHeld() const;
  size_t replyBytesPeak() const;
  void resetReplyBytesPeak();
  // Bytes of the body budget held now: bodies being received, and what
  // reading them takes.
  size_t bodyBytesHeld() const;
  // Password checks waiting on the clock for their time after wrong ones.
  size_t passwordChecksWaiting() const;
  // The path of an API ("/user/login"), empty when the map has none.
  std::string pathOf(Api api) const;

 private:
  struct Impl;
  Settings settings_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace service
