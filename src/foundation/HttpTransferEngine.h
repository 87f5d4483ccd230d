#pragma once
// The one place HTTP transfers run: a worker thread driving libcurl's multi interface.
// It enforces time-outs, aborts cancelled transfers at once, follows redirects itself as
// each request's policy allows (no credential header reaches another origin) and keeps
// loopback traffic off any proxy. start() is safe from any thread; the callbacks run on the worker thread and
// must not block.

#include "foundation/HttpError.h"
#include "foundation/HttpRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

struct TransferCallbacks {
  // The final response head, after redirects. Returning an error aborts with it.
  std::function<std::optional<HttpError>(const HttpResponseHead&)> onHead;
  // Each piece of the body. Returning an error aborts with it.
  std::function<std::optional<HttpError>(std::string_view chunk)> onBody;
  // Called exactly once, last: nothing on success, else why the transfer failed.
  std::function<void(std::optional<HttpError>)> onDone;
  // Asked before each piece of the final response's body: true pauses the transfer, the
  // piece kept for later, until the resumer start() returned is called. Time paused this
  // way is not idle time; the total time-out still runs.
  std::function<bool()> holdBody;
};

class HttpTransferEngine {
 public:
  // Fixed answers of the name lookup as "host:port:address", which the system's resolver is
  // then not asked: a test reaches its loopback server by another computer's name, and a
  // fault can send nothing past this computer. The app gives none.
  using ResolveList = std::vector<std::string>;

  explicit HttpTransferEngine(ResolveList resolve = {});
  // Aborts unfinished transfers (each reports cancelled) and stops the worker.
  ~HttpTransferEngine();
  HttpTransferEngine(const HttpTransferEngine&) = delete;
  HttpTransferEngine& operator=(const HttpTransferEngine&) = delete;

  // Resumes a transfer its holdBody callback paused; does nothing otherwise. Safe from any
  // thread, also once the engine is gone.
  using Resumer = std::function<void()>;

  // Starts a transfer; a stop request on `stop` aborts it with a cancelled error.
  Resumer start(HttpRequest request, TransferCallbacks callbacks, std::stop_token stop = {});

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavrin::foundation
