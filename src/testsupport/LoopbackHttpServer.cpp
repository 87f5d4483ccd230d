#include "testsupport/LoopbackHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

namespace tavrin::testsupport {
namespace {

CapturedRequest capture(const httplib::Request& request) {
  CapturedRequest captured{request.method, request.path, {}, {}, request.body};
  if (const auto question = request.target.find('?'); question != std::string::npos) {
    captured.query = request.target.substr(question + 1);
  }
  for (const auto& [name, value] : request.headers) captured.headers.emplace_back(name, value);
  return captured;
}

}  // namespace

std::optional<std::string> CapturedRequest::header(std::string_view name) const {
  const auto value = foundation::headerValue(headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

struct LoopbackHttpServer::State {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Handler> routes;  // guarded by mutex
  Handler fallback;                                               // guarded by mutex
  std::vector<CapturedRequest> requests;                          // guarded by mutex
  int clientsGone = 0;                                            // guarded by mutex
  bool stopping = false;                                          // guarded by mutex

  // Waits `duration`; true when the server began stopping meanwhile.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, duration, [&] { return stopping; });
  }

  void noteClientGone() {
    std::lock_guard lock(mutex);
    ++clientsGone;
    changed.notify_all();
  }

  void serve(const httplib::Request& request, httplib::Response& response);
  void stream(const ScriptedResponse& script, httplib::Response& response);
};

void LoopbackHttpServer::State::serve(const httplib::Request& request, httplib::Response& response) {
  const CapturedRequest captured = capture(request);
  Handler handler;
  {
    std::lock_guard lock(mutex);
    requests.push_back(captured);
    if (const auto found = routes.find({captured.method, captured.path}); found != routes.end()) {
      handler = found->second;
    } else {
      handler = fallback;
    }
  }
  if (!handler) {
    response.status = 404;
    response.set_content("no route", "text/plain");
    return;
  }
  const ScriptedResponse script = handler(captured);
  if (script.delay.count() > 0 && pause(script.delay)) return;
  response.status = script.status;
  for (const auto& [name, value] : script.headers) response.set_header(name, value);
  if (script.chunks.empty() && !script.stallAfterChunks) {
    response.body = script.body;
  } else {
    stream(script, response);
  }
}

void LoopbackHttpServer::State::stream(const ScriptedResponse& script, httplib::Response& response) {
  const std::string contentType = response.get_header_value("Content-Type");
  response.set_chunked_content_provider(
      contentType.empty() ? "application/octet-stream" : contentType,
      [this, script](std::size_t, httplib::DataSink& sink) {
        do {
          for (std::size_t i = 0; i < script.chunks.size(); ++i) {
            if (i > 0 && script.chunkInterval.count() > 0 && pause(script.chunkInterval)) return false;
            if (!sink.write(script.chunks[i].data(), script.chunks[i].size())) {
              noteClientGone();
              return false;
            }
          }
        } while (script.repeatChunks && !pause(std::chrono::milliseconds(0)));
        if (script.cutAfterChunks) return false;
        if (script.stallAfterChunks) {
          while (!pause(std::chrono::milliseconds(10))) {
            if (!sink.is_writable()) {
              noteClientGone();
              return false;
            }
          }
          return false;
        }
        sink.done();
        return true;
      });
}

LoopbackHttpServer::LoopbackHttpServer() : state_(std::make_unique<State>()) {
  const auto handler = [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
    state->serve(request, response);
  };
  state_->server.Get(".*", handler);
  state_->server.Post(".*", handler);
  state_->server.Put(".*", handler);
  state_->server.Patch(".*", handler);
  state_->server.Delete(".*", handler);
  state_->server.Options(".*", handler);
  state_->server.set_tcp_nodelay(true);
  const int bound = state_->server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) throw std::runtime_error("loopback test server could not bind 127.0.0.1");
  port_ = static_cast<std::uint16_t>(bound);
  state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
  // A stop before the accept loop runs would go unnoticed and leave the loop running.
  while (!state_->server.is_running()) std::this_thread::yield();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server.stop();
  state_->thread.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::route(std::string method, std::string path, ScriptedResponse response) {
  route(std::move(method), std::move(path), [response](const CapturedRequest&) { return response; });
}

void LoopbackHttpServer::fallback(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

void LoopbackHttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

std::vector<CapturedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool LoopbackHttpServer::waitForClientToLeave(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->clientsGone > 0; });
}

}  // namespace tavrin::testsupport
