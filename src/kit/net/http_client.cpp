#include "kit/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return {};
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Header bytes are whatever the peer sent; the type travels on in errors and
// reports, which hold only UTF-8.
std::string mimeTypeOf(std::string_view contentType) {
  std::string t = trim(contentType.substr(0, contentType.find(';')));
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string valid;
  for (size_t i = 0; i < t.size();) appendUtf8(valid, decodeUtf8(t, i));
  return valid;
}

// The fifth of a cookie line's tab-separated fields (domain, subdomains,
// path, secure, expiry, name, value): its expiry, 0 for a session cookie.
std::string_view expiryOf(std::string_view line) {
  for (int i = 0; i < 4; ++i) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl sets up OpenSSL, which cleans itself up at exit, as the program
// starts: what is made later ends at exit before it. So every client, however
// it is held (a shared service controller made before its first request, a
// view), ends and its worker thread frees what OpenSSL kept for it while
// OpenSSL is still there to free it.
[[maybe_unused]] const bool curlSetUpAtStart = (globalInit(), true);

}  // namespace

std::string HttpRequest::header(std::string_view name) const { return findHeader(headers, name); }

void HttpRequest::setHeader(std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (sameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::header(std::string_view name) const { return findHeader(headers, name); }

Error urlErrorForCurlCode(int curlCode, const std::string& url, const std::string& detail) {
  long code = kURLErrorUnknown;
  const char* text = "未知错误。";
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
      code = kURLErrorTimedOut;
      text = "请求超时。";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      code = kURLErrorCannotFindHost;
      text = "未能找到使用指定主机名的服务器。";
      break;
    case CURLE_COULDNT_CONNECT:
      code = kURLErrorCannotConnectToHost;
      text = "未能连接到服务器。";
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      code = kURLErrorNetworkConnectionLost;
      text = "网络连接已中断。";
      break;
    case CURLE_FILESIZE_EXCEEDED:
      code = kURLErrorDataLengthExceedsMaximum;
      text = "资源超过最大大小。";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      code = kURLErrorHTTPTooManyRedirects;
      text = "重定向次数过多。";
      break;
    case CURLE_URL_MALFORMAT:
      code = kURLErrorBadURL;
      text = "URL 无效。";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      code = kURLErrorUnsupportedURL;
      text = "不支持的 URL。";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      code = kURLErrorServerCertificateUntrusted;
      text = "此服务器的证书无效。";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      code = kURLErrorSecureConnectionFailed;
      text = "发生了 SSL 错误，无法建立与该服务器的安全连接。";
      break;
    default: break;
  }
  Error e = Error::make(kURLErrorDomain, code, text, detail);
  e.userInfo["NSErrorFailingURLStringKey"] = url;
  e.userInfo["curlCode"] = curlCode;
  return e;
}

struct HttpClient::Impl {
  struct Transfer {
    Impl* client = nullptr;
    uint64_t id = 0;
    HttpRequest request;
    Completion completion;
    Preparation prepare;
    HttpResponse response;
    size_t headerBytes = 0;
    bool overLimit = false;  // the body or the headers passed their cap
    bool noRoom = false;     // the body found no room in its budget
    bool roomLost = false;   // the budget it was moved to had no room for it
    bool paused = false;     // waiting for room in its budget
    size_t waitedFor = 0;    // the room it waited for, if it ever did
    bool bodyBegan = false;  // its first byte is held
    bool slowBody = false;   // the held body came slower than its length allows
    bool setsCookie = false;
    bool answerTold = false;
    CURL* easy = nullptr;
    std::chrono::steady_clock::time_point bodyBeganAt;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ~Transfer() { curl_slist_free_all(headerList); }
  };

  Executor* queue;
  CURLM* multi = nullptr;
  // The cookies every transfer shares, and the file they are kept in
  // (worker thread only); a jar set meanwhile waits in `newJar`.
  CURLSH* cookies = nullptr;
  std::filesystem::path jar;
  std::optional<std::filesystem::path> newJar;
  mutable std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::vector<uint64_t> cancelling;
  std::vector<uint64_t> moving;  // transfers given another budget, their shares to move
  std::atomic<size_t> active{0};
  std::set<uint64_t> answeredIds;                              // under `mutex`
  std::map<uint64_t, uint64_t> receivedById;                   // under `mutex`
  std::map<uint64_t, uint64_t> lengthById;                     // under `mutex`
  std::set<uint64_t> liveIds;                                  // under `mutex`: sent, not yet delivered
  std::map<uint64_t, std::shared_ptr<ByteBudget>> budgetById;  // under `mutex`
  // Set when a budget a transfer waits on gets bytes back.
  std::atomic<bool> roomMade{false};
  std::map<ByteBudget*, std::pair<std::shared_ptr<ByteBudget>, uint64_t>> wakers;  // worker thread only
  bool stopping = false;
  uint64_t nextId = 1;
  std::map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
  std::thread worker;

  explicit Impl(Executor* q) : queue(q ? q : &RunLoop::main()) {
    globalInit();
    multi = curl_multi_init();
    cookies = curl_share_init();
    curl_share_setopt(cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    worker = std::thread([this] { loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    worker.join();
    for (auto& [budget, waker] : wakers) budget->removeWaker(waker.second);
    curl_multi_cleanup(multi);
    curl_share_cleanup(cookies);
  }

  void received(uint64_t id, size_t bytes) {
    std::lock_guard lock(mutex);
    receivedById[id] += bytes;
  }

  // The budget a body of `bytes` is held in now: the one it was moved to,
  // else the small bodies' while it is that small, else the request's.
  std::shared_ptr<ByteBudget> budgetFor(const Transfer& t, size_t bytes) {
    std::lock_guard lock(mutex);
    if (auto it = budgetById.find(t.id); it != budgetById.end()) return it->second;
    if (t.request.smallBodyBudget && bytes <= t.request.smallBodyBytes) return t.request.smallBodyBudget;
    return t.request.bodyBudget;
  }

  // Room in the request's budget for `more` body bytes: a body of known
  // length takes it all at once, one without a length grows as its text
  // does, the share always what the text holds.
  static bool makeRoom(Transfer& t, size_t more) {
    std::string& body = t.response.body;
    auto& share = t.response.bodyShare;
    if (share && body.size() + more <= share->bytes()) return true;
    size_t want = std::max(body.size() + more, 2 * body.capacity());
    curl_off_t length = -1;
    const bool known = body.empty() &&
                       curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0;
    const uint64_t whole = known ? static_cast<uint64_t>(length) : want;
    auto budget = t.client->budgetFor(t, size_t(std::min<uint64_t>(whole, SIZE_MAX)));
    // One that could never fit is refused at once.
    if (known && whole > budget->limit()) return t.noRoom = true, false;
    if (known) {
      std::lock_guard lock(t.client->mutex);
      t.client->lengthById[t.id] = whole;
    }
    if (known) want = std::max(want, size_t(whole));
    want = std::min({want, t.request.maximumReplyBytes, budget->limit()});
    if (!share || (share->bytes() == 0 && &share->budget() != budget.get()))
      share = std::make_shared<BudgetShare>(budget);
    const bool room = want >= body.size() + more &&
                      (&share->budget() == budget.get() ? share->growTo(want) : share->moveTo(budget, want));
    if (!room) {
      // What holds nothing waits; what holds part of a body never waits on
      // others that do, or they could all wait for ever: it ends, saying
      // the room it looked for.
      if (share->bytes() > 0) t.noRoom = true;
      t.waitedFor = std::max(t.waitedFor, want);
      return false;
    }
    body.reserve(want);
    return true;
  }

  // Returning less than was given stops the transfer; the pause value
  // has it called again with the same bytes once it is resumed.
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (bytes > t->request.maximumReplyBytes - t->response.body.size()) {
      t->overLimit = true;
      return 0;
    }
    if (t->request.bodyBudget && !makeRoom(*t, bytes)) {
      if (t->noRoom) return 0;
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!t->bodyBegan) {
      // Its pace is measured from when it holds room, not while it waited.
      t->bodyBegan = true;
      t->bodyBeganAt = std::chrono::steady_clock::now();
    }
    t->response.body.append(data, bytes);
    t->client->received(t->id, bytes);
    return bytes;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->headerBytes += size * count;
    t->client->received(t->id, size * count);
    if (t->headerBytes > kMaximumHeaderBytes) {
      t->overLimit = true;
      return 0;
    }
    std::string_view line(data, size * count);
    if (line.size() > 11 && sameName(line.substr(0, 11), "Set-Cookie:")) t->setsCookie = true;
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();  // a new reply (after 100 Continue or a redirect)
      {
        std::lock_guard lock(t->client->mutex);
        t->client->answeredIds.insert(t->id);
      }
      if (t->request.answered && !t->answerTold) {
        t->answerTold = true;
        t->client->queue->execute(t->request.answered);
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  void deliver(std::unique_ptr<Transfer> t, OptError error) {
    KS_ASSERT_OFF_MAIN_QUEUE();
    {
      std::lock_guard lock(mutex);
      answeredIds.erase(t->id);
      receivedById.erase(t->id);
      lengthById.erase(t->id);
      budgetById.erase(t->id);
      liveIds.erase(t->id);
    }
    if (t->prepare) t->prepare(t->response, error);
    auto completion = std::move(t->completion);
    auto response = std::make_shared<HttpResponse>(std::move(t->response));
    queue->execute([completion = std::move(completion), response, error = std::move(error)] {
      if (completion) completion(*response, error);
    });
    // Counted down only once the completion is queued, so "none active" means
    // every completion is waiting on the queue.
    active.fetch_sub(1);
  }

  void start(std::unique_ptr<Transfer> t) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      deliver(std::move(t), Error::make(kURLErrorDomain, kURLErrorUnknown, "未知错误。", "no transfer handle"));
      return;
    }
    const HttpRequest& r = t->request;
    t->easy = easy;
    t->response.url = r.url;
    // Bytes given back in any budget within it are given back in the
    // outermost, so its wakers see room made for every transfer under it.
    std::shared_ptr<ByteBudget> outermost = r.bodyBudget;
    while (outermost && outermost->within()) outermost = outermost->within();
    if (outermost && !wakers.contains(outermost.get()))
      wakers.emplace(outermost.get(), std::make_pair(outermost, outermost->addWaker([this] {
                       roomMade = true;
                       curl_multi_wakeup(multi);
                     })));
    if (r.bodyRoom) t->response.bodyShare = std::move(t->request.bodyRoom);
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    if (r.timeoutInterval > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0.001, r.timeoutInterval) * 1000));
    if (r.stallTimeoutInterval > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<size_t>(1, r.minimumBytesPerSecond)));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(r.stallTimeoutInterval)));
    }
    if (r.connectTimeoutInterval > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::max(0.001, r.connectTimeoutInterval) * 1000));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maximumReplyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    if (!jar.empty()) {
      curl_easy_setopt(easy, CURLOPT_SHARE, cookies);
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, reading no file
    }
    if (r.followsRedirects) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaximumRedirects);
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (r.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    for (const auto& [name, value] : r.headers)
      t->headerList = curl_slist_append(t->headerList, (name + ": " + value).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
    curl_multi_add_handle(multi, easy);
    running.emplace(easy, std::move(t));
  }

  void finish(CURL* easy, CURLcode result) {
    auto it = running.find(easy);
    curl_multi_remove_handle(multi, easy);
    if (it == running.end()) {
      curl_easy_cleanup(easy);
      return;
    }
    std::unique_ptr<Transfer> t = std::move(it->second);
    running.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.statusCode = status;
    long redirects = 0;
    char* last = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0 &&
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last)
      t->response.url = last;
    t->response.mimeType = mimeTypeOf(t->response.header("Content-Type"));
    // Kept before the completion runs, so what it does next finds them.
    if (t->setsCookie && !jar.empty()) keepCookies(easy);
    curl_easy_cleanup(easy);
    OptError error;
    if (t->overLimit || result == CURLE_FILESIZE_EXCEEDED) {
      error = urlErrorForCurlCode(CURLE_FILESIZE_EXCEEDED, t->request.url,
                                  t->headerBytes > kMaximumHeaderBytes
                                      ? "the reply's headers pass " + std::to_string(kMaximumHeaderBytes) + " bytes"
                                      : "the reply passes " + std::to_string(t->request.maximumReplyBytes) + " bytes");
    } else if (t->roomLost) {
      error = urlErrorForCurlCode(CURLE_FILESIZE_EXCEEDED, t->request.url,
                                  "no room for the reply in the budget it was moved to");
      t->response.roomWaitedFor = t->waitedFor;
    } else if (t->noRoom) {
      error = urlErrorForCurlCode(CURLE_FILESIZE_EXCEEDED, t->request.url,
                                  "no room for the reply among the bodies held now");
      t->response.roomWaitedFor = t->waitedFor;
    } else if (t->slowBody) {
      error = urlErrorForCurlCode(
          CURLE_OPERATION_TIMEDOUT, t->request.url,
          "the body came slower than its length over " + std::to_string(static_cast<int>(kBudgetedBodySeconds)) + " s");
    } else if (result != CURLE_OK) {
      error = urlErrorForCurlCode(result, t->request.url, t->errorBuffer);
      t->response.roomWaitedFor = t->waitedFor;
    }
    deliver(std::move(t), std::move(error));
  }

  // The jar's cookies join those of the transfers to come.
  void readJar() {
    std::optional<std::string> text = paths::readWholeFile(jar, kMaximumCookieJarBytes);
    if (!text) return;
    CURL* easy = curl_easy_init();
    if (!easy) return;
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies);
    for (size_t at = 0; at < text->size();) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      // One line in the Netscape format libcurl writes.
      const std::string line = text->substr(at, end - at);
      at = end + 1;
      if (!line.empty()) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    }
    curl_easy_cleanup(easy);
  }

  // Writes the cookies with an expiry, as the platform keeps them.
  void keepCookies(CURL* easy) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::string text;
    for (curl_slist* item = list; item; item = item->next) {
      const std::string_view line = item->data;
      const std::string_view expiry = expiryOf(line);
      if (expiry.empty() || expiry == "0") continue;
      if (text.size() + line.size() + 1 > kMaximumCookieJarBytes) break;
      text.append(line).append("\n");
    }
    curl_slist_free_all(list);
    paths::writeFileAtomically(jar, text);
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      std::vector<uint64_t> stopped, moved;
      std::optional<std::filesystem::path> jarToRead;
      bool stop;
      {
        std::lock_guard lock(mutex);
        fresh.swap(incoming);
        stopped.swap(cancelling);
        moved.swap(moving);
        jarToRead.swap(newJar);
        stop = stopping;
      }
      if (jarToRead && !stop && *jarToRead != jar) {
        jar = std::move(*jarToRead);
        if (!jar.empty()) readJar();
      }
      if (stop) {
        for (auto& t : fresh) deliver(std::move(t), cancelled());
        for (auto& [easy, t] : running) {
          curl_multi_remove_handle(multi, easy);
          curl_easy_cleanup(easy);
          deliver(std::move(t), cancelled());
        }
        running.clear();
        return;
      }
      for (auto& t : fresh) {
        if (std::find(stopped.begin(), stopped.end(), t->id) != stopped.end()) deliver(std::move(t), cancelled());
        else start(std::move(t));
      }
      for (uint64_t id : stopped) {
        auto it = std::find_if(running.begin(), running.end(), [id](const auto& r) { return r.second->id == id; });
        if (it == running.end()) continue;  // finished already, or never started
        CURL* easy = it->first;
        std::unique_ptr<Transfer> t = std::move(it->second);
        running.erase(it);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        deliver(std::move(t), cancelled());
      }
      for (uint64_t id : moved) moveShare(id);
      if (roomMade.exchange(false)) {
        for (auto& [easy, t] : running) {
          if (!t->paused) continue;
          t->paused = false;
          curl_easy_pause(easy, CURLPAUSE_CONT);
        }
      }
      endSlowBodies();
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  // The share a running transfer's body holds goes to the budget it was
  // given; one that does not fit there ends the transfer, its bytes given back.
  void moveShare(uint64_t id) {
    auto it = std::find_if(running.begin(), running.end(), [id](const auto& r) { return r.second->id == id; });
    if (it == running.end()) return;  // finished already
    Transfer& t = *it->second;
    auto& share = t.response.bodyShare;
    if (!share || share->bytes() == 0) return;
    auto budget = budgetFor(t, share->bytes());
    if (&share->budget() == budget.get() || share->moveTo(budget, share->bytes())) return;
    t.roomLost = true;
    t.waitedFor = share->bytes();
    t.response.body = {};
    share.reset();
    finish(it->first, CURLE_OK);
  }

  static constexpr double kSlowBodyGraceSeconds = 15;
  // A body held in a budget that cannot come within kBudgetedBodySeconds
  // at the rate it has come so far gives its share back.
  void endSlowBodies() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<CURL*> slow;
    for (auto& [easy, t] : running) {
      const auto& share = t->response.bodyShare;
      if (!share || share->bytes() == 0 || t->paused || !t->bodyBegan) continue;
      const double seconds = std::chrono::duration<double>(now - t->bodyBeganAt).count();
      const double atLeast = double(share->bytes()) / kBudgetedBodySeconds;
      // Judged over the stall bound at least, as the rate floor is.
      if (seconds > std::max(kSlowBodyGraceSeconds, t->request.stallTimeoutInterval) &&
          double(t->response.body.size()) < atLeast * seconds)
        slow.push_back(easy);
    }
    for (CURL* easy : slow) {
      running[easy]->slowBody = true;
      finish(easy, CURLE_OPERATION_TIMEDOUT);
    }
  }

  Error cancelled() const { return Error::make(kURLErrorDomain, kURLErrorCancelled, "已取消"); }
};

HttpClient::HttpClient(Executor* completionQueue) : impl_(std::make_unique<Impl>(completionQueue)) {}

HttpClient::~HttpClient() = default;

uint64_t HttpClient::send(HttpRequest request, Completion completion, Preparation prepare) {
  auto t = std::make_unique<Impl::Transfer>();
  t->client = impl_.get();
  t->request = std::move(request);
  t->completion = std::move(completion);
  t->prepare = std::move(prepare);
  uint64_t id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    t->id = id;
    impl_->liveIds.insert(id);
    impl_->active.fetch_add(1);
    impl_->incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi);
  return id;
}

void HttpClient::cancel(uint64_t transfer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->cancelling.push_back(transfer);
  }
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::holdBodyIn(uint64_t transfer, std::shared_ptr<ByteBudget> budget) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->liveIds.contains(transfer)) return;
    impl_->budgetById[transfer] = std::move(budget);
    impl_->moving.push_back(transfer);
  }
  curl_multi_wakeup(impl_->multi);
}

size_t HttpClient::activeCount() const { return impl_->active.load(); }

bool HttpClient::answered(uint64_t transfer) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->answeredIds.contains(transfer);
}

uint64_t HttpClient::receivedBytes(uint64_t transfer) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->receivedById.find(transfer);
  return it == impl_->receivedById.end() ? 0 : it->second;
}

uint64_t HttpClient::bodyLength(uint64_t transfer) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->lengthById.find(transfer);
  return it == impl_->lengthById.end() ? 0 : it->second;
}

void HttpClient::setCookieJar(std::filesystem::path file) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->newJar = std::move(file);
  }
  curl_multi_wakeup(impl_->multi);
}

std::shared_ptr<HttpClient> HttpClient::shared() { return SharedInstance<HttpClient>::get(); }

}  // namespace kit
