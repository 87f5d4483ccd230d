// A stand-in for the local model server, for tests only: it takes the server's command
// line, reads its access key from the key file, serves "/health" and
// "/v1/chat/completions" (bearer key required) on 127.0.0.1, logs each request to standard
// output, and follows a JSON script read from its model file: {"loadingMs": 500} answers
// 503 "Loading model" for a while, {"neverOk": true} never says ok, {"exitAtOnce": true}
// ends before listening, {"neverListen": true} never listens, {"warmupStatus": 500,
// "warmupBody": "..."} fails the first chat request, {"ignoreSignals": true} ignores
// SIGTERM and SIGINT, {"exitDelayMs": 3000} takes that long to end after SIGTERM,
// {"portHelperPidFile": "/path"} forks a helper that keeps the listening socket, ignores
// SIGTERM and writes its process id to that file; with {"portHelperOwnSession": true} that
// helper leaves for a session of its own (setsid), as a daemonising helper does; with
// {"portHelperDoubleFork": true} it daemonises whole: it forks, leaves for a session of its
// own, forks again and the middle process ends, so no parent links the helper to the server;
// the helper writes its own process id. {"daemoniseOnStop": "/path"} answers SIGTERM by
// handing its port to a daemon of its own (forked twice, in a session of its own) that
// listens on it anew and writes its process id to that file, and then ends;
// {"daemoniseAtStart": "/path"} does so at once, as a server that daemonises itself does.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> terminationRequested{false};

void onTermination(int) { terminationRequested = true; }

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void say(const std::string& line) { std::cout << line << std::endl; }

// Forks a daemon that listens on `port` until it is killed and returns its process id.
pid_t daemoniseOnto(int port) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    // As the server's own socket had it: connections it accepted may still hold the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t self =
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0
            ? getpid()
            : -1;
    (void)!write(ready[1], &self, sizeof self);
    while (true) pause();
  }
  waitpid(middle, nullptr, 0);
  pid_t daemon = -1;
  if (read(ready[0], &daemon, sizeof daemon) != static_cast<ssize_t>(sizeof daemon)) daemon = -1;
  return daemon;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() != 18 && arguments.size() != 20) {
    say("stub: expected 18 or 20 arguments, got " + std::to_string(arguments.size()));
    return 2;
  }
  std::string modelPath, keyFile;
  int port = 0;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-m") modelPath = arguments[i + 1];
    if (arguments[i] == "--port") port = std::stoi(arguments[i + 1]);
    if (arguments[i] == "--api-key-file") keyFile = arguments[i + 1];
  }
  const nlohmann::json script = nlohmann::json::parse(contentOf(modelPath), nullptr, false);
  const auto setting = [&](const char* key, auto fallback) {
    return script.is_object() && script.contains(key) ? script[key].get<decltype(fallback)>() : fallback;
  };
  const std::string key = keyFile.empty() ? std::string{} : contentOf(keyFile);
  say("stub: starting on port " + std::to_string(port));
  if (setting("exitAtOnce", false)) {
    say("stub: error: cannot load model " + modelPath);
    return 1;
  }
  if (const auto daemonPidFile = setting("daemoniseAtStart", std::string{}); !daemonPidFile.empty()) {
    const pid_t daemon = daemoniseOnto(port);
    std::ofstream(daemonPidFile) << daemon;
    say("stub: went on as daemon " + std::to_string(daemon));
    return 0;
  }
  if (setting("ignoreSignals", false)) {
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
  } else if (setting("exitDelayMs", 0) > 0 || !setting("daemoniseOnStop", std::string{}).empty()) {
    signal(SIGTERM, onTermination);
  }
  if (setting("neverListen", false)) {
    while (true) pause();
  }

  const auto started = std::chrono::steady_clock::now();
  const auto loading = std::chrono::milliseconds(setting("loadingMs", 0));
  const bool neverOk = setting("neverOk", false);
  std::atomic<int> warmupFailures{setting("warmupStatus", 0) != 0 ? 1 : 0};
  httplib::Server server;
  // As a real server would: no small write waits for the previous one's acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    say("stub: " + request.method + " " + request.path + " " + std::to_string(response.status));
  });
  server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
    if (std::chrono::steady_clock::now() - started < loading) {
      response.status = 503;
      response.set_content(R"({"error":{"message":"Loading model"}})", "application/json");
    } else {
      response.set_content(neverOk ? R"({"status":"starting"})" : R"({"status":"ok"})", "application/json");
    }
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
    if (key.empty() || request.get_header_value("Authorization") != "Bearer " + key) {
      response.status = 401;
      response.set_content(R"({"error":{"message":"Invalid API Key"}})", "application/json");
      return;
    }
    if (warmupFailures.exchange(0) == 1) {
      response.status = setting("warmupStatus", 0);
      response.set_content(setting("warmupBody", std::string{}), "application/json");
      return;
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::string text;
    if (body.is_object() && body.contains("messages") && !body["messages"].empty())
      text = body["messages"].back().value("content", "");
    // Echoes the transcript, as a model would that found nothing to change.
    const auto open = text.find("[TRANSCRIPT]");
    const auto close = text.rfind("[/TRANSCRIPT]");
    if (open != std::string::npos && close != std::string::npos && close > open)
      text = text.substr(open + 12, close - open - 12);
    const nlohmann::json reply{{"choices", {{{"message", {{"content", text}}}}}}};
    response.set_content(reply.dump(), "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", port)) say("stub: cannot listen on port " + std::to_string(port));
  if (const auto helperPidFile = setting("portHelperPidFile", std::string{}); !helperPidFile.empty()) {
    // Forked before any thread starts, so the helper only waits.
    const bool doubleFork = setting("portHelperDoubleFork", false);
    const pid_t helper = fork();
    if (helper == 0) {
      if (setting("portHelperOwnSession", false) || doubleFork) setsid();
      if (doubleFork && fork() != 0) _exit(0);
      signal(SIGTERM, SIG_IGN);
      if (doubleFork) std::ofstream(helperPidFile) << getpid();
      while (true) pause();
    }
    if (doubleFork) {
      waitpid(helper, nullptr, 0);
    } else {
      std::ofstream(helperPidFile) << helper;
    }
  }
  std::thread listening([&] { server.listen_after_bind(); });
  while (!terminationRequested) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (const auto daemonPidFile = setting("daemoniseOnStop", std::string{}); !daemonPidFile.empty()) {
    // Closes the listening socket at once; the workers may still wait on kept-alive
    // connections, which the exit below ends.
    server.stop();
    const pid_t daemon = daemoniseOnto(port);
    std::ofstream(daemonPidFile) << daemon;
    say("stub: handed port " + std::to_string(port) + " to daemon " + std::to_string(daemon));
    _exit(0);
  }
  say("stub: stopping slowly");
  std::this_thread::sleep_for(std::chrono::milliseconds(setting("exitDelayMs", 0)));
  _exit(0);
}
