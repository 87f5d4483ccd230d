#include "formatting/local/ManagedLocalLLMDaemon.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "formatting/local/LocalFormatterTestFiles.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/Json.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;
namespace layout = managed_local_layout;
using namespace std::chrono_literals;
using testsupport::runTask;
using DaemonError = ManagedLocalLLMDaemon::DaemonError;
using LaunchResult = ManagedLocalLLMDaemon::LaunchResult;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;

using testfiles::acceptsConnections;
using testfiles::contentOf;
using testfiles::writeFile;

bool exists(int pid) { return ::kill(pid, 0) == 0; }

using testfiles::within;

// Says every port binds, so a foreign listener can hold the port the daemon picks.
class PortsLookFree final : public LocalServerHost {
 public:
  std::optional<std::vector<std::string>> commandLine(int pid) const override {
    return system().commandLine(pid);
  }
  bool listensOn(int pid, int port) const override { return system().listensOn(pid, port); }
  std::set<std::string> listeningSockets(int pid, int port) const override {
    return system().listeningSockets(pid, port);
  }
  std::vector<int> holdersOf(const std::set<std::string>& sockets) const override {
    return system().holdersOf(sockets);
  }
  std::optional<std::vector<int>> portHolders(int port) const override { return system().portHolders(port); }
  bool canBind(int) const override { return true; }
  fs::path installPrefix() const override { return system().installPrefix(); }
  bool isExecutableFile(const fs::path& path) const override { return system().isExecutableFile(path); }
  std::vector<std::string> environment() const override { return system().environment(); }
};

class ManagedLocalLLMDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(layout::formatterRoot());
    fs::remove_all(layout::runtimeFolder());
    ::setenv("TAVRIN_LLAMA_SERVER_PATH", TAVRIN_LOCAL_MODEL_STUB, 1);
  }
  void TearDown() override {
    runTask<bool>([&](Loop&, Handle&) { return daemon->stop(std::nullopt); });
    for (const int pid : foreign) ::kill(pid, SIGKILL);
  }

  // A server that starts answers well within the long deadline even on a loaded machine;
  // the short one is for servers that never will.
  std::unique_ptr<ManagedLocalLLMDaemon> makeDaemon(LocalServerHost& host = LocalServerHost::system(),
                                                    std::chrono::milliseconds healthDeadline = 10s) {
    ManagedLocalDaemonOptions options;
    options.managedPortBase = base;
    options.healthDeadline = healthDeadline;
    options.installPrefix = layout::formatterRoot() / "no-installation";
    options.warmupSystemPrompt = [] { return std::string("warm-up prompt"); };
    options.host = &host;
    options.log = &log;
    return std::make_unique<ManagedLocalLLMDaemon>(pool, session, options);
  }

  ManagedLocalLaunchTarget target(const std::string& version, std::string_view script = "{}") {
    writeFile(layout::modelFile(version), script);
    WendleLocalInstalledAsset asset{version, version, layout::modelFile(version).string(),
                                    "",      2,       foundation::kReferenceDate};
    return {std::string(kDefaultManagedLocalProfileID), asset};
  }

  LaunchResult ensureRunning(const ManagedLocalLaunchTarget& launchTarget,
                             ManagedLocalRuntimeConfig config = {}, bool warmIfReused = false) {
    return runTask<LaunchResult>(
        [&](Loop&, Handle&) { return daemon->ensureRunning(launchTarget, config, warmIfReused); });
  }

  std::optional<DaemonError> failureOf(const ManagedLocalLaunchTarget& launchTarget) {
    try {
      ensureRunning(launchTarget);
    } catch (const DaemonError& error) {
      return error;
    }
    return std::nullopt;
  }

  bool stop(std::optional<ManagedLocalRuntimeConfig> config = std::nullopt) {
    return runTask<bool>([&](Loop&, Handle&) { return daemon->stop(config); });
  }

  std::vector<fs::path> leases() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(layout::runtimeFolder()))
      if (entry.path().extension() == ".json") found.push_back(entry.path());
    return found;
  }

  // A lease naming a process that is not our server.
  fs::path writeForeignLease(int pid, int port, std::string_view sessionID = "FOREIGN") {
    const fs::path file = layout::runtimeFolder() /
                          ("managed-local-" + std::to_string(port) + "-" + std::to_string(pid) + ".json");
    writeFile(file,
              R"({"sessionID":")" + std::string(sessionID) +
                  R"(","profileID":"p","assetVersion":"a","modelPath":"/m","port":)" + std::to_string(port) +
                  R"(,"processID":)" + std::to_string(pid) +
                  R"(,"launchPath":"/bin/sleep","binaryPath":"/bin/sleep","logPath":"/l","startedAt":1})");
    return file;
  }

  int startForeignSleep() {
    auto child = foundation::ChildProcess::start("/bin/sleep", {"60"}, {{}, "/dev/null"});
    const int pid = child->pid();
    foreign.push_back(pid);
    foreignChildren.push_back(std::move(child));
    return pid;
  }

  int base = testfiles::freePortBase();
  runtime::ThreadPool pool{2};
  foundation::HttpClient session;
  foundation::CapturingLogSink log;
  std::unique_ptr<ManagedLocalLLMDaemon> daemon = makeDaemon();
  std::vector<int> foreign;
  std::vector<std::unique_ptr<foundation::ChildProcess>> foreignChildren;
};

TEST_F(ManagedLocalLLMDaemonTest, StartsReusesReplacesAndStopsTheServer) {
  const auto first = target("v1");
  const LaunchResult started = ensureRunning(first);
  EXPECT_FALSE(started.wasReused);
  EXPECT_EQ(started.port, base);
  EXPECT_EQ(started.restartCount, 0);
  ASSERT_TRUE(started.apiKey && started.sessionID && started.processID && started.lockPath);
  EXPECT_EQ(started.apiKey->size(), 64u);
  EXPECT_EQ(started.launchPath, (layout::runtimeFolder() / "tavrin-local-model").string());
  EXPECT_EQ(fs::status(started.launchPath).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(started.binaryPath, started.launchPath);
  EXPECT_EQ(fs::path(*started.lockPath).filename(),
            "managed-local-" + std::to_string(base) + "-" + std::to_string(*started.processID) + ".json");
  EXPECT_FALSE(fs::exists(layout::runtimeFolder() / (".managed-local-api-key-" + *started.sessionID)))
      << "the key file goes once the server answered";
  const fs::path logFile =
      layout::runtimeFolder() / ("managed-local-v13_1-qwen3-4b-q4-v1-" + std::to_string(base) + ".log");
  // The server logs a request once it has answered it.
  EXPECT_TRUE(within(
      5s,
      [&] { return contentOf(logFile).find("stub: POST /v1/chat/completions 200") != std::string::npos; }))
      << "warmed with the key: " << contentOf(logFile);
  EXPECT_EQ(log.messages().front().rfind("Started managed local runtime session=" + *started.sessionID, 0),
            0u);

  ManagedLocalRuntimeConfig config;
  config.latencySamples.warmRequestMs = 12.5;
  const LaunchResult reused = ensureRunning(first, config);
  EXPECT_TRUE(reused.wasReused);
  EXPECT_EQ(reused.launchDurationMs, 0);
  EXPECT_EQ(reused.warmLatencyMs, 12.5);
  EXPECT_EQ(reused.processID, started.processID);
  const LaunchResult rewarmed = ensureRunning(first, config, true);
  EXPECT_NE(rewarmed.warmLatencyMs, 12.5);

  const LaunchResult replaced = ensureRunning(target("v2"));
  EXPECT_FALSE(replaced.wasReused);
  EXPECT_EQ(replaced.restartCount, 1);
  EXPECT_NE(replaced.sessionID, started.sessionID);
  EXPECT_FALSE(exists(static_cast<int>(*started.processID)));
  EXPECT_FALSE(fs::exists(*started.lockPath));
  const auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Stopping managed local runtime pid=" + std::to_string(*started.processID) +
                          " reason=managed_runtime_auth_rotation"),
            messages.end());

  EXPECT_TRUE(stop());
  EXPECT_FALSE(exists(static_cast<int>(*replaced.processID)));
  EXPECT_TRUE(leases().empty());
}

TEST_F(ManagedLocalLLMDaemonTest, AnInstalledServerRunsInPlaceAndADevelopmentOneGetsItsLibraries) {
  const fs::path root = layout::formatterRoot() / "servers";
  const fs::path installed = root / "prefix" / "libexec" / "tavrin" / "tavrin-local-model";
  const fs::path development = root / "dev" / "bin" / "server";
  for (const fs::path& copy : {installed, development}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(TAVRIN_LOCAL_MODEL_STUB, copy);
  }
  fs::create_directories(root / "dev" / "lib");
  struct Case {
    std::string name;
    fs::path prefix;
    std::optional<fs::path> variable;
    fs::path launched;
    std::optional<std::string> libraryPath;
  };
  const Case cases[] = {
      {"installed", root / "prefix", std::nullopt, installed, std::nullopt},
      {"development", root / "none", development, layout::runtimeFolder() / "tavrin-local-model",
       (root / "dev" / "lib").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable) {
      ::setenv("TAVRIN_LLAMA_SERVER_PATH", c.variable->c_str(), 1);
    } else {
      ::unsetenv("TAVRIN_LLAMA_SERVER_PATH");
    }
    ::unsetenv("LD_LIBRARY_PATH");
    ManagedLocalDaemonOptions options;
    options.managedPortBase = base;
    options.installPrefix = c.prefix;
    options.log = &log;
    daemon = std::make_unique<ManagedLocalLLMDaemon>(pool, session, options);
    const LaunchResult started = ensureRunning(target("v1"));
    EXPECT_EQ(started.launchPath, c.launched.string());
    const std::string environment = contentOf("/proc/" + std::to_string(*started.processID) + "/environ");
    const std::string variable = "LD_LIBRARY_PATH=";
    const auto at = environment.find(variable);
    if (c.libraryPath) {
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(environment.substr(at + variable.size(), c.libraryPath->size() + 1), *c.libraryPath + '\0');
    } else {
      EXPECT_EQ(at, std::string::npos);
    }
    EXPECT_TRUE(stop());
  }
}

TEST_F(ManagedLocalLLMDaemonTest, FailedStartsSayWhyAndLeaveNothingRunning) {
  struct Case {
    std::string name;
    std::string script;
    DaemonError::Code code;
    std::string_view descriptionPart;
    std::chrono::milliseconds deadline = 10s;
  };
  const Case cases[] = {
      {"exits at once", R"({"exitAtOnce":true})", DaemonError::Code::healthCheckTimedOut,
       "cannot load model"},
      {"never ok", R"({"neverOk":true})", DaemonError::Code::healthCheckTimedOut, "did not become healthy",
       1500ms},
      {"never listens", R"({"neverListen":true})", DaemonError::Code::healthCheckTimedOut,
       "did not become healthy", 1500ms},
      {"warm-up error", R"({"warmupStatus":500,"warmupBody":"{\"error\":{\"message\":\"boom\"}}"})",
       DaemonError::Code::warmupFailed, "Tavrin Local warmup failed. boom"},
      {"warm-up without body", R"({"warmupStatus":500})", DaemonError::Code::warmupFailed,
       "Tavrin Local warmup failed. HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daemon = makeDaemon(LocalServerHost::system(), c.deadline);
    const auto failure = failureOf(target("v1", c.script));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), c.code);
    EXPECT_NE(failure->description().find(c.descriptionPart), std::string::npos) << failure->description();
    EXPECT_TRUE(leases().empty()) << "the failed server was ended";
  }

  auto missing = target("v1");
  fs::remove(missing.asset.modelURLString);
  EXPECT_EQ(failureOf(missing)->code(), DaemonError::Code::missingModel);
  ::unsetenv("TAVRIN_LLAMA_SERVER_PATH");
  const auto noBinary = failureOf(target("v1"));
  EXPECT_EQ(noBinary->code(), DaemonError::Code::missingBinary);
  EXPECT_EQ(noBinary->description(),
            "Tavrin Local runtime is unavailable. Reinstall Tavrin or set TAVRIN_LLAMA_SERVER_PATH for "
            "development.");
}

TEST_F(ManagedLocalLLMDaemonTest, AServerIgnoringPoliteSignalsIsKilled) {
  const LaunchResult started = ensureRunning(target("v1", R"({"ignoreSignals":true})"));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop());
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 1900ms) << "SIGTERM gets two seconds";
  EXPECT_FALSE(exists(static_cast<int>(*started.processID)));
}

// The server behind a wrapper script that does not exec it, with a forked helper that
// ignores SIGTERM; the script records the helper's and the server's process ids.
fs::path writeWrapper() {
  const fs::path script = layout::formatterRoot() / "wrapper" / "server.sh";
  const fs::path folder = script.parent_path();
  writeFile(script,
            "#!/bin/sh\n"
            "( trap '' TERM; exec sleep 300 ) &\n"
            "echo $! > '" +
                (folder / "helper.pid").string() +
                "'\n"
                "'" TAVRIN_LOCAL_MODEL_STUB
                "' \"$@\" &\n"
                "echo $! > '" +
                (folder / "server.pid").string() +
                "'\n"
                "wait\n");
  fs::permissions(script, fs::perms(0755));
  return script;
}

int pidIn(const fs::path& file) {
  const std::string text = contentOf(file);
  return text.empty() ? 0 : std::stoi(text);
}

TEST_F(ManagedLocalLLMDaemonTest, AServerBehindAWrapperIsHealthyAndEndsWithItsWholeGroup) {
  const fs::path wrapper = writeWrapper();
  ::setenv("TAVRIN_LLAMA_SERVER_PATH", wrapper.c_str(), 1);
  const fs::path folder = wrapper.parent_path();
  const LaunchResult started = ensureRunning(target("v1"));
  const int helper = pidIn(folder / "helper.pid");
  const int server = pidIn(folder / "server.pid");
  ASSERT_TRUE(helper > 0 && server > 0);
  EXPECT_TRUE(exists(helper) && exists(server));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop());
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 1900ms) << "the helper ignores SIGTERM for two seconds";
  EXPECT_LT(took, 6s);
  for (const int pid : {static_cast<int>(*started.processID), server, helper})
    EXPECT_TRUE(within(2s, [&] { return !exists(pid); })) << pid;

  // A start that fails leaves no server and no helper behind.
  daemon = makeDaemon(LocalServerHost::system(), 1500ms);
  fs::remove(folder / "server.pid");
  const auto failure = failureOf(target("v1", R"({"neverOk":true})"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), DaemonError::Code::healthCheckTimedOut);
  for (const int pid : {pidIn(folder / "server.pid"), pidIn(folder / "helper.pid")})
    EXPECT_TRUE(pid > 0 && within(2s, [&] { return !exists(pid); })) << pid;
  EXPECT_TRUE(leases().empty());
}

// A helper the server forks keeps the listening socket and ignores SIGTERM: it ends with the
// server, in the server's group or in a session of its own, so no stop leaves the port held
// (repeated, held ports would use up the range). With every port of the range held by other
// programs, the start says so and launches nothing.
// A helper that daemonised (forked twice, its middle process gone) is found by the socket it
// holds.
TEST_F(ManagedLocalLLMDaemonTest, AHelperHoldingThePortEndsWithTheServerAndAFullRangeIsNamed) {
  struct Case {
    std::string_view name;
    std::string_view settings;
    bool ownSession;
  };
  const Case cases[] = {
      {"helper in the server's group", R"("portHelperOwnSession":false)", false},
      {"helper in a session of its own", R"("portHelperOwnSession":true)", true},
      {"helper that daemonised", R"("portHelperDoubleFork":true)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path helperFile = layout::formatterRoot() / "helper.pid";
    fs::remove(helperFile);
    const std::string script =
        R"({"portHelperPidFile":")" + helperFile.string() + R"(",)" + std::string(c.settings) + "}";
    const LaunchResult started = ensureRunning(target("v1", script));
    const int port = static_cast<int>(started.port);
    int helper = 0;
    ASSERT_TRUE(within(2s, [&] { return (helper = pidIn(helperFile)) > 0; }));
    EXPECT_EQ(::getsid(helper) == helper, c.ownSession);
    EXPECT_TRUE(acceptsConnections(port));
    EXPECT_TRUE(stop());
    EXPECT_TRUE(within(2s, [&] { return !exists(helper); }));
    EXPECT_FALSE(acceptsConnections(port)) << "the helper let the port go";
    if (exists(helper)) ::kill(helper, SIGKILL);
  }

  std::vector<int> holders;
  for (int port = base; port <= base + 10; ++port) {
    const int holder = testfiles::boundLoopbackSocket(port);
    ::listen(holder, 1);
    holders.push_back(holder);
  }
  const auto failure = failureOf(target("v2"));
  for (const int holder : holders) ::close(holder);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), DaemonError::Code::noAvailablePort);
  EXPECT_EQ(failure->description(), "Tavrin Local could not find an available localhost port.");
  EXPECT_TRUE(leases().empty());
}

TEST_F(ManagedLocalLLMDaemonTest, StartsWhileTheServerLoadsJoinTheStartInFlight) {
  const auto launchTarget = target("v1", R"({"loadingMs":1500})");
  std::vector<LaunchResult> results;
  std::vector<std::string> failures;
  runTask<void>([&](Loop& loop, Handle&) -> runtime::Task<> {
    std::vector<runtime::TaskHandle<>> starts;
    for (int caller = 0; caller < 3; ++caller) {
      starts.push_back(runtime::spawn(loop, [&, caller]() -> runtime::Task<> {
        co_await runtime::sleep(std::chrono::milliseconds(300 * caller));
        try {
          auto running = daemon->ensureRunning(launchTarget, {}, false);
          results.push_back(co_await running);
        } catch (const DaemonError& error) {
          failures.push_back(error.description());
        }
      }));
    }
    for (const auto& start : starts) co_await start;
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) EXPECT_EQ(result.processID, results.front().processID);
  EXPECT_EQ(leases().size(), 1u);
  EXPECT_TRUE(exists(static_cast<int>(*results.front().processID)));
}

TEST_F(ManagedLocalLLMDaemonTest, TheLogExcerptReadsOnlyTheEndOfAHugeLog) {
  // A sparse 256 MiB of log: no disk is used, but a reader of the whole file pays for all of it.
  const fs::path logFile = layout::runtimeFolder() / "huge.log";
  fs::create_directories(logFile.parent_path());
  {
    std::ofstream out(logFile, std::ios::binary);
    out.seekp((std::int64_t{1} << 28) - 1);
    out << '\n';
    for (int line = 1; line <= 12; ++line) out << "line " << line << "\n";
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const long peakBeforeKiB = usage.ru_maxrss;
  const auto before = std::chrono::steady_clock::now();
  const auto excerpt = ManagedLocalLLMDaemon::recentLogExcerpt(logFile);
  const auto took = std::chrono::steady_clock::now() - before;
  ::getrusage(RUSAGE_SELF, &usage);
  ASSERT_TRUE(excerpt);
  EXPECT_EQ(excerpt->substr(0, 7), "line 4\n");
  EXPECT_EQ(excerpt->substr(excerpt->size() - 7), "line 12");
  EXPECT_LT(took, 1s);
  EXPECT_LT(usage.ru_maxrss - peakBeforeKiB, 64 * 1024) << "KiB of new peak memory";
  fs::remove(logFile);
}

TEST_F(ManagedLocalLLMDaemonTest, AForeignProcessBehindARecordedIdIsNeverSignalled) {
  const int sleeper = startForeignSleep();
  const fs::path lease = writeForeignLease(sleeper, base + 1);
  ManagedLocalRuntimeConfig config;
  config.runtimePid = sleeper;
  config.runtimeSessionID = "FOREIGN";
  EXPECT_TRUE(stop(config)) << "a process that is not our server counts as gone";
  EXPECT_FALSE(fs::exists(lease));

  writeForeignLease(sleeper, base + 2);
  fs::last_write_time(leases().front(), fs::file_time_type::clock::now() - std::chrono::hours(48));
  runTask<void>([&](Loop&, Handle&) { return daemon->cleanUpStaleLeases(); });
  writeForeignLease(sleeper, base + 3);
  runTask<void>([&](Loop&, Handle&) { return daemon->terminateLeasedRuntimesForAuthRotation(); });
  EXPECT_TRUE(leases().empty());
  EXPECT_TRUE(foreignChildren.front()->isRunning())
      << "the foreign sleep survived stop, clean-up and rotation";
}

TEST_F(ManagedLocalLLMDaemonTest, AForeignListenerOnThePortNeverSeesOurKey) {
  testsupport::LoopbackHttpServer intruder;
  intruder.route("GET", "/health", testsupport::ScriptedResponse::ok(R"({"status":"ok"})"));
  // Outlives the test's body: the stop after it asks the host about the port too.
  static PortsLookFree host;
  base = intruder.port();
  daemon = makeDaemon(host, 1500ms);
  const auto failure = failureOf(target("v1", R"({"neverListen":true})"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), DaemonError::Code::healthCheckTimedOut);
  for (const auto& request : intruder.requests())
    EXPECT_FALSE(request.header("Authorization")) << request.path;
}

// A stop while the server still loads ends the server, and the start gives up because of it,
// not because of the server or its deadline: both would take far longer than any test (an
// hour), so the start can only have ended through the stop. What ended, and in which order,
// is what the test checks: the stop signalled the server before the start gave up, and in the
// end the server, its key file and its lease are gone.
TEST_F(ManagedLocalLLMDaemonTest, AStopDuringTheHealthWaitEndsTheStartAtOnce) {
  daemon = makeDaemon(LocalServerHost::system(), std::chrono::hours(1));
  std::optional<DaemonError::Code> startFailure;
  std::size_t journalAtTheFailure = 0;
  int server = 0;
  int keyFiles = 0;
  runTask<void>([&](Loop& loop, Handle&) -> runtime::Task<> {
    const auto launchTarget = target("v1", R"({"loadingMs":3600000})");
    auto starting = runtime::spawn(loop, [&]() -> runtime::Task<> {
      try {
        auto running = daemon->ensureRunning(launchTarget, {}, false);
        co_await running;
      } catch (const DaemonError& error) {
        startFailure = error.code();
        journalAtTheFailure = log.messages().size();
      }
    });
    // While the server loads, its key waits for it in a file only we may read.
    for (int pass = 0; pass < 100 && keyFiles == 0; ++pass) {
      co_await runtime::sleep(100ms);
      for (const auto& entry : fs::directory_iterator(layout::runtimeFolder())) {
        const std::string key = contentOf(entry.path());
        if (!entry.path().filename().string().starts_with(".managed-local-api-key-") || key.size() != 64)
          continue;
        ++keyFiles;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
      }
    }
    // The health wait is under way once the server listens and answers "loading".
    fs::path serverLog;
    if (const auto started = leases(); started.size() == 1) {
      const auto lease = foundation::parseJson(contentOf(started.front()));
      server = lease["processID"].get<int>();
      serverLog = lease["logPath"].get<std::string>();
    }
    while (server > 0 && contentOf(serverLog).find("GET /health 503") == std::string::npos)
      co_await runtime::sleep(50ms);
    auto stopping = daemon->stop(std::nullopt);
    EXPECT_TRUE(co_await stopping);
    co_await starting;
  });
  ASSERT_GT(server, 0) << "no lease named the server";
  EXPECT_EQ(startFailure, DaemonError::Code::healthCheckTimedOut);
  const auto journal = log.messages();
  const std::string stopRecord =
      "Stopping managed local runtime pid=" + std::to_string(server) + " reason=managed_local_stop";
  const auto stopAt = std::find(journal.begin(), journal.end(), stopRecord);
  ASSERT_NE(stopAt, journal.end()) << "the stop signalled the server";
  EXPECT_LT(static_cast<std::size_t>(stopAt - journal.begin()), journalAtTheFailure)
      << "the stop came before the start gave up";
  EXPECT_EQ(keyFiles, 1);
  for (const auto& entry : fs::directory_iterator(layout::runtimeFolder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".managed-local-api-key-")) << entry.path();
  EXPECT_TRUE(leases().empty());
  EXPECT_FALSE(exists(server));
}

// A server tied to ours by nothing but the port it keeps: it answers its stop by handing its
// port to a daemon of its own, or it daemonises itself at its start. Whoever then holds the
// port, every stop fails and names the holder, and so does the error of a start that failed
// because of it, which is what the user sees; once the port is free, the stop succeeds.
TEST_F(ManagedLocalLLMDaemonTest, StopsFailWhileAServersPortStaysHeldAndNameTheHolder) {
  struct Case {
    std::string_view name;
    std::string_view script;
    // A later run, which tracks nothing, stops the server it finds by its lease.
    bool laterRun = false;
  };
  const Case cases[] = {
      {"handed on when the tracked server stops", "daemoniseOnStop"},
      {"handed on when a later run stops the leased server", "daemoniseOnStop", true},
      {"daemonised at its start", "daemoniseAtStart"},
  };
  const fs::path daemonFile = layout::formatterRoot() / "daemon.pid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(daemonFile);
    const auto launchTarget =
        target("v1", R"({")" + std::string(c.script) + R"(":")" + daemonFile.string() + R"("})");
    int port = 0;
    std::optional<DaemonError> startFailure;
    if (c.script == "daemoniseAtStart") {
      startFailure = failureOf(launchTarget);
      ASSERT_TRUE(startFailure) << "the server's own process ended at once";
      // The port of the range it was started on: the only one taken.
      for (int candidate = base; candidate <= base + 10; ++candidate)
        if (acceptsConnections(candidate)) port = candidate;
    } else {
      port = static_cast<int>(ensureRunning(launchTarget).port);
      if (c.laterRun) daemon = makeDaemon();
      EXPECT_FALSE(stop());
    }
    const int holder = pidIn(daemonFile);
    ASSERT_GT(holder, 0) << "the server handed its port to no daemon";
    foreign.push_back(holder);
    EXPECT_TRUE(acceptsConnections(port));
    const std::string named = "The managed local runtime stopped, but port " + std::to_string(port) +
                              " is still held by " + daemon->installedServerPath().filename().string() +
                              " (pid " + std::to_string(holder) + ")";
    if (startFailure) {
      EXPECT_EQ(startFailure->code(), DaemonError::Code::healthCheckTimedOut);
      EXPECT_NE(startFailure->description().find(named + "."), std::string::npos)
          << startFailure->description();
    }
    const auto journal = log.messages();
    EXPECT_NE(std::find(journal.begin(), journal.end(), named), journal.end())
        << ::testing::PrintToString(journal);
    EXPECT_FALSE(stop()) << "the port is still held";
    ::kill(holder, SIGKILL);
    EXPECT_TRUE(within(2s, [&] { return !acceptsConnections(port); }));
    EXPECT_TRUE(stop()) << "the port is free";
  }
}

TEST_F(ManagedLocalLLMDaemonTest, StaleLeaseCleanUpSparesHealthyAndYoungServers) {
  const LaunchResult started = ensureRunning(target("v1"));
  const fs::path lease = *started.lockPath;
  fs::last_write_time(lease, fs::file_time_type::clock::now() - std::chrono::hours(48));
  daemon = makeDaemon();  // a new session: the server is only leased now
  runTask<void>([&](Loop&, Handle&) { return daemon->cleanUpStaleLeases(); });
  EXPECT_TRUE(fs::exists(lease)) << "a day-old server that answers stays";
  EXPECT_TRUE(exists(static_cast<int>(*started.processID)));
  runTask<void>([&](Loop&, Handle&) { return daemon->terminateLeasedRuntimesForAuthRotation(); });
  EXPECT_FALSE(fs::exists(lease));
  EXPECT_TRUE(within(3s, [&] { return !exists(static_cast<int>(*started.processID)); }));

  const fs::path dead = writeForeignLease(999'999, base);
  runTask<void>([&](Loop&, Handle&) { return daemon->cleanUpStaleLeases(); });
  EXPECT_FALSE(fs::exists(dead));
}

}  // namespace
}  // namespace tavrin::formatting
