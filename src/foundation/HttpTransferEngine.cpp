#include "foundation/HttpTransferEngine.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/UrlComponents.h"

namespace tavrin::foundation {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr std::chrono::milliseconds kLongestPoll{1000};
// Credentials meant for one origin; they never follow a redirect to another.
constexpr std::string_view kCredentialHeaders[] = {"Authorization", "x-api-key"};

HttpError curlError(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') text += ": " + std::string(detail);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::timedOut();
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::transport(TransportFailure::cannotResolveHost, std::move(text));
    case CURLE_COULDNT_CONNECT:
      return HttpError::transport(TransportFailure::cannotConnect, std::move(text));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return HttpError::transport(TransportFailure::connectionLost, std::move(text));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpError::transport(TransportFailure::secureConnectionFailed, std::move(text));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::transport(TransportFailure::badAddress, std::move(text));
    default:
      return HttpError::transport(TransportFailure::other, std::move(text));
  }
}

// Proxies come from the environment as curl reads them, but loopback traffic (the local
// model server, tests) never goes through one.
std::string noProxyList() {
  const char* configured = std::getenv("no_proxy");
  if (configured == nullptr) configured = std::getenv("NO_PROXY");
  const std::string user = configured == nullptr ? "" : configured;
  if (user == "*") return user;
  return (user.empty() ? "" : user + ",") + "localhost,127.0.0.0/8,::1";
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> originOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin origin;
  const auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return false;
    out = value;
    curl_free(value);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return true;
  };
  if (!part(CURLUPART_SCHEME, 0, origin.scheme) || !part(CURLUPART_HOST, 0, origin.host) ||
      !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port)) {
    return std::nullopt;
  }
  return origin;
}

bool secureOrLoopback(const Origin& origin) {
  return origin.scheme == "https" || (origin.scheme == "http" && origin.host == "127.0.0.1");
}

// Whether a redirect with this status makes the request a GET without a body, as browsers
// do: 303 (but a HEAD stays one), and 301 or 302 after a POST.
bool redirectTurnsIntoGet(int status, const std::string& method) {
  return status == 303 ? method != "HEAD" : (status == 301 || status == 302) && method == "POST";
}

bool redirectAllowed(RedirectPolicy policy, const Origin& from, const Origin& to) {
  const bool web = to.scheme == "http" || to.scheme == "https";
  switch (policy) {
    case RedirectPolicy::follow:
      return web;
    case RedirectPolicy::sameOrigin:
      return from == to;
    case RedirectPolicy::httpsOnly:
      return secureOrLoopback(to);
    case RedirectPolicy::never:
      return false;
  }
  return false;
}

// One exchange, hop by hop through redirects, on a libcurl easy handle.
class Transfer {
 public:
  Transfer(std::uint64_t id, HttpRequest request, TransferCallbacks callbacks, std::stop_token stop)
      : callbacks(std::move(callbacks)), id_(id), request_(std::move(request)), stop_(std::move(stop)) {
    if (request_.timeout) deadline_ = Clock::now() + *request_.timeout;
  }
  ~Transfer() { releaseHandle(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::uint64_t id() const { return id_; }
  CURL* handle() const { return easy_; }

  // Builds the easy handle for the current hop.
  std::optional<HttpError> prepare(const std::string& noProxy, curl_slist* resolve);
  // The hop ended with `code`: true when a redirect follows (prepare again), else the
  // transfer's outcome is in `outcome`.
  bool hopFinished(CURLcode code, std::optional<HttpError>& outcome);
  void releaseHandle();

  bool isOverdue(Clock::time_point now) const { return now >= nextDeadline(); }
  Clock::time_point nextDeadline() const {
    if (!request_.idleTimeout || held_) return deadline_;
    return std::min(deadline_, lastActivity_ + *request_.idleTimeout);
  }
  // Continues a transfer paused by holdBody; the idle clock starts afresh.
  void resume() {
    if (!held_ || easy_ == nullptr) return;
    held_ = false;
    lastActivity_ = Clock::now();
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  // Calls `onStop` (at once, when stopping was already requested) on a stop request.
  void watchStop(std::function<void()> onStop) {
    if (stop_.stop_possible()) stopCallback_.emplace(stop_, std::move(onStop));
  }
  void unwatchStop() { stopCallback_.reset(); }

  TransferCallbacks callbacks;

 private:
  static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

  void headLine(std::string_view line);
  void headComplete();
  void prepareRedirect();

  std::uint64_t id_;
  HttpRequest request_;
  std::stop_token stop_;
  std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point lastActivity_ = Clock::now();
  curl_off_t uploaded_ = 0;
  int redirects_ = 0;

  // The response of the current hop.
  HttpResponseHead head_;
  bool headDelivered_ = false;
  bool redirecting_ = false;
  bool held_ = false;  // paused by holdBody
  std::string redirectTarget_;
  std::optional<HttpError> abortError_;
};

std::optional<HttpError> Transfer::prepare(const std::string& noProxy, curl_slist* resolve) {
  releaseHandle();
  head_ = {};
  headDelivered_ = redirecting_ = held_ = false;
  uploaded_ = 0;
  lastActivity_ = Clock::now();
  if (request_.redirects == RedirectPolicy::httpsOnly) {
    // The rule holds for the address asked for as much as for every redirect.
    const auto origin = originOf(request_.url);
    if (!origin || !secureOrLoopback(*origin))
      return HttpError::transport(TransportFailure::badAddress, "not an https address: " + request_.url);
  }
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return HttpError::transport(TransportFailure::other, "curl_easy_init failed");

  curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy.c_str());
  if (resolve != nullptr) curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBodyData);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // The empty list names every coding this libcurl decodes.
  if (request_.decodeContent) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");

  const bool hasBody = !request_.body.empty() || request_.method == "POST" || request_.method == "PUT" ||
                       request_.method == "PATCH";
  if (request_.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (request_.method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }
  if (hasBody) {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
  }

  if (auto refused = invalidHeaderError(request_.headers)) return refused;
  for (const auto& [name, value] : request_.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string field = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, field.c_str());
  }
  // No guessed form content type, and no wait for "100 Continue" before a large body.
  if (hasBody && !headerValue(request_.headers, "Content-Type")) {
    headerList_ = curl_slist_append(headerList_, "Content-Type:");
  }
  headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  return std::nullopt;
}

void Transfer::releaseHandle() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  easy_ = nullptr;
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
  headerList_ = nullptr;
}

std::size_t Transfer::onHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.lastActivity_ = Clock::now();
  transfer.headLine(std::string_view(data, size * count));
  return transfer.abortError_ ? 0 : size * count;
}

std::size_t Transfer::onBodyData(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.lastActivity_ = Clock::now();
  if (transfer.redirecting_) return size * count;
  if (transfer.abortError_) return 0;
  if (transfer.callbacks.holdBody && transfer.callbacks.holdBody()) {
    transfer.held_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (transfer.callbacks.onBody)
    transfer.abortError_ = transfer.callbacks.onBody(std::string_view(data, size * count));
  return transfer.abortError_ ? 0 : size * count;
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (uploaded != transfer.uploaded_) {
    transfer.uploaded_ = uploaded;
    transfer.lastActivity_ = Clock::now();
  }
  return 0;
}

void Transfer::headLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) head may have come before it.
    const auto space = line.find(' ');
    head_ = {};
    head_.status =
        space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return;
  }
  if (line.empty()) {
    if (head_.status >= 200) headComplete();
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  head_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
}

void Transfer::headComplete() {
  const bool redirect = head_.status == 301 || head_.status == 302 || head_.status == 303 ||
                        head_.status == 307 || head_.status == 308;
  head_.url = request_.url;
  if (const auto location = head_.header("Location"); redirect && location) {
    // Decided before any of the redirect's body is read: nothing goes where the policy
    // forbids, and the error names the address so the user can see what to change.
    redirectTarget_ = resolveUrlReference(request_.url, *location);
    const auto from = originOf(request_.url);
    const auto to = originOf(redirectTarget_);
    // A body sent again (a POST on 307 or 308) goes to no other origin, whatever the policy:
    // what the user dictated or typed was meant for the server they chose, and another port
    // or scheme of the same host may be another program.
    const bool resendsBody = !request_.body.empty() && !redirectTurnsIntoGet(head_.status, request_.method);
    if (from && to && redirectAllowed(request_.redirects, *from, *to) && !(resendsBody && *from != *to)) {
      redirecting_ = ++redirects_ <= kMaxRedirects;
      if (!redirecting_) abortError_ = HttpError::transport(TransportFailure::tooManyRedirects, {});
    } else {
      abortError_ = HttpError::redirectRefused(head_, redirectTarget_);
    }
    return;
  }
  headDelivered_ = true;
  if (callbacks.onHead) abortError_ = callbacks.onHead(head_);
}

bool Transfer::hopFinished(CURLcode code, std::optional<HttpError>& outcome) {
  if (abortError_) {
    outcome = std::move(abortError_);
  } else if (code != CURLE_OK) {
    outcome = curlError(code, errorBuffer_);
  } else if (redirecting_) {
    prepareRedirect();
    return true;
  } else if (!headDelivered_) {
    outcome = HttpError::transport(TransportFailure::other, "incomplete response head");
  }
  return false;
}

// Points the request at the redirect target; credentials stay behind when the origin changes.
void Transfer::prepareRedirect() {
  if (originOf(request_.url) != originOf(redirectTarget_)) {
    std::erase_if(request_.headers, [](const auto& field) {
      return std::any_of(std::begin(kCredentialHeaders), std::end(kCredentialHeaders),
                         [&](std::string_view name) { return headerNamesEqual(field.first, name); });
    });
  }
  if (redirectTurnsIntoGet(head_.status, request_.method)) {
    request_.method = "GET";
    request_.body.clear();
    std::erase_if(request_.headers, [](const auto& field) {
      return headerNamesEqual(field.first, "Content-Type") || headerNamesEqual(field.first, "Content-Length");
    });
  }
  request_.url = std::move(redirectTarget_);
}

// Resume requests from consumers, who may outlive the worker: once it stops, requests
// are dropped.
struct ResumeRequests {
  explicit ResumeRequests(CURLM* multi) : multi(multi) {}

  void request(std::uint64_t id) {
    std::lock_guard lock(mutex);
    if (multi == nullptr) return;
    ids.push_back(id);
    curl_multi_wakeup(multi);
  }
  std::vector<std::uint64_t> take() {
    std::lock_guard lock(mutex);
    return std::exchange(ids, {});
  }
  void close() {
    std::lock_guard lock(mutex);
    multi = nullptr;
  }

  std::mutex mutex;
  CURLM* multi;                    // guarded by mutex; none once the worker stopped
  std::vector<std::uint64_t> ids;  // guarded by mutex
};

}  // namespace

struct HttpTransferEngine::Worker {
  explicit Worker(const HttpTransferEngine::ResolveList& answers)
      : multi(curl_multi_init()), noProxy(noProxyList()) {
    if (multi == nullptr) throw std::runtime_error("curl_multi_init failed");
    for (const auto& answer : answers) resolve = curl_slist_append(resolve, answer.c_str());
    resumes = std::make_shared<ResumeRequests>(multi);
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    resumes->close();
    curl_multi_cleanup(multi);
    curl_slist_free_all(resolve);
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      cancelled.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  void run();
  void begin(std::unique_ptr<Transfer> transfer);
  void finish(std::uint64_t id, std::optional<HttpError> outcome);
  void collectFinishedHops();
  std::chrono::milliseconds pollWait(Clock::time_point now) const;

  CURLM* multi;
  std::shared_ptr<ResumeRequests> resumes;
  const std::string noProxy;
  curl_slist* resolve = nullptr;  // fixed name answers; none: the system resolver's
  std::atomic<std::uint64_t> nextId{1};
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  std::vector<std::uint64_t> cancelled;             // guarded by mutex
  bool stopping = false;                            // guarded by mutex
  // Worker thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;
  std::thread thread;
};

void HttpTransferEngine::Worker::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> starting;
    std::vector<std::uint64_t> stopped;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      starting.swap(incoming);
      stopped.swap(cancelled);
      stop = stopping;
    }
    for (auto& transfer : starting) begin(std::move(transfer));
    for (const auto id : stopped) finish(id, HttpError::cancelled());
    for (const auto id : resumes->take()) {
      if (const auto found = active.find(id); found != active.end()) found->second->resume();
    }
    if (stop) {
      while (!active.empty()) finish(active.begin()->first, HttpError::cancelled());
      return;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    collectFinishedHops();
    const auto now = Clock::now();
    std::vector<std::uint64_t> overdue;
    for (const auto& [id, transfer] : active) {
      if (transfer->isOverdue(now)) overdue.push_back(id);
    }
    for (const auto id : overdue) finish(id, HttpError::timedOut());
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollWait(Clock::now()).count()), nullptr);
  }
}

void HttpTransferEngine::Worker::begin(std::unique_ptr<Transfer> transfer) {
  const auto id = transfer->id();
  auto error = transfer->prepare(noProxy, resolve);
  // A stop requested before now cancels in the next round, once the transfer is active.
  transfer->watchStop([this, id] { cancel(id); });
  active.emplace(id, std::move(transfer));
  if (error) return finish(id, std::move(error));
  curl_multi_add_handle(multi, active.at(id)->handle());
}

void HttpTransferEngine::Worker::finish(std::uint64_t id, std::optional<HttpError> outcome) {
  const auto found = active.find(id);
  if (found == active.end()) return;  // already over; a late cancellation
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  active.erase(found);
  if (transfer->handle() != nullptr) curl_multi_remove_handle(multi, transfer->handle());
  transfer->releaseHandle();
  transfer->unwatchStop();
  if (transfer->callbacks.onDone) transfer->callbacks.onDone(std::move(outcome));
}

void HttpTransferEngine::Worker::collectFinishedHops() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    const CURLcode code = message->data.result;
    std::optional<HttpError> outcome;
    if (transfer->hopFinished(code, outcome)) {
      curl_multi_remove_handle(multi, transfer->handle());
      if (auto error = transfer->prepare(noProxy, resolve)) {
        finish(transfer->id(), std::move(error));
      } else {
        curl_multi_add_handle(multi, transfer->handle());
      }
    } else {
      finish(transfer->id(), std::move(outcome));
    }
  }
}

std::chrono::milliseconds HttpTransferEngine::Worker::pollWait(Clock::time_point now) const {
  long curlWait = -1;
  curl_multi_timeout(multi, &curlWait);
  auto wait = curlWait < 0 ? kLongestPoll : std::min(kLongestPoll, std::chrono::milliseconds(curlWait));
  for (const auto& [id, transfer] : active) {
    const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(transfer->nextDeadline() - now);
    wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
  }
  return wait;
}

HttpTransferEngine::HttpTransferEngine(ResolveList resolve) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  worker_ = std::make_unique<Worker>(resolve);
}

HttpTransferEngine::~HttpTransferEngine() = default;

HttpTransferEngine::Resumer HttpTransferEngine::start(HttpRequest request, TransferCallbacks callbacks,
                                                      std::stop_token stop) {
  const auto id = worker_->nextId.fetch_add(1);
  worker_->submit(std::make_unique<Transfer>(id, std::move(request), std::move(callbacks), std::move(stop)));
  return [resumes = worker_->resumes, id] { resumes->request(id); };
}

}  // namespace tavrin::foundation
