#pragma once
// A scripted HTTP server on 127.0.0.1 for tests: routes answer with fixed or computed
// responses (status, headers, body, a delay, a chunked stream with pauses, endless, ending
// in a stall or cut off), and every request is captured. It listens on a free port from
// construction to destruction.
// Routes are set up before requests arrive; requests() and the waits work from any thread.

#include "foundation/HttpRequest.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::testsupport {

using Headers = foundation::HttpHeaders;

struct CapturedRequest {
  std::string method;
  std::string path;  // without the query
  std::string query;
  Headers headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  Headers headers;
  std::string body;
  // Waited before the head is sent.
  std::chrono::milliseconds delay{0};
  // When not empty, the body goes out chunked, one write per element, in place of `body`.
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunkInterval{0};
  // After the chunks, send nothing more until the client leaves or the server stops.
  bool stallAfterChunks = false;
  // Send the chunks again and again, without end, until the client leaves or the server stops.
  bool repeatChunks = false;
  // After the chunks, close the connection without ending the body, as a dropped
  // connection would.
  bool cutAfterChunks = false;

  static ScriptedResponse ok(std::string body = {}) { return withStatus(200, std::move(body)); }
  static ScriptedResponse withStatus(int status, std::string body = {}) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }
  ScriptedResponse header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  ScriptedResponse delayed(std::chrono::milliseconds by) && {
    delay = by;
    return std::move(*this);
  }
  ScriptedResponse streamed(std::vector<std::string> pieces, std::chrono::milliseconds interval = {}) && {
    chunks = std::move(pieces);
    chunkInterval = interval;
    return std::move(*this);
  }
  ScriptedResponse repeated() && {
    repeatChunks = true;
    return std::move(*this);
  }
  ScriptedResponse stalled() && {
    stallAfterChunks = true;
    return std::move(*this);
  }
  ScriptedResponse cut() && {
    cutAfterChunks = true;
    return std::move(*this);
  }
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const CapturedRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  // Answers `method` requests for `path` (exact match); unknown routes get 404, or
  // the fallback's answer when one is set.
  void route(std::string method, std::string path, ScriptedResponse response);
  void route(std::string method, std::string path, Handler handler);
  void fallback(Handler handler);

  std::vector<CapturedRequest> requests() const;
  // Waits until a streamed response found its client gone (a write failed), at most `limit`.
  bool waitForClientToLeave(std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::testsupport
