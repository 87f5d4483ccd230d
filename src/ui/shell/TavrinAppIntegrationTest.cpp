// End-to-end tests of the built tavrin app on a private desktop (TavrinAppTest.h): the first
// launch and onboarding, dictations into another application's window, the tray menu, the
// browser's sign-in, Ask, and the desktop's pieces the app leans on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/LoopbackOAuthServer.h"
#include "backend/LoopbackTavrinBackend.h"
#include "backend/TavrinJSON.h"
#include "formatting/FormattingTestSupport.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "platform/atspi/AtspiTestTree.h"
#include "platform/onnxruntime/TinyCtcModels.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "testsupport/CoreDumpControl.h"
#include "testsupport/LoopbackModelHub.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

namespace fs = std::filesystem;

TEST_F(TavrinAppTest, AFirstRunWithoutABackendOpensOnboardingAndQuitsCleanly) {
  registry.route("GET", recogniserListing, testsupport::ScriptedResponse::ok().streamed({"["}).stalled());
  app = start({TAVRIN_APP_PATH});
  std::string onboarding;
  ASSERT_TRUE(waitForApp([&] { return !(onboarding = windowOfSize("600x560")).empty(); }))
      << "no onboarding window";
  // Painted at once, not only once something makes it draw again (a move).
  const double black =
      waitUntilPainted(onboarding, fs::path(TAVRIN_UI_RENDERS_DIR) / "app-onboarding-first-frame.ppm");
  EXPECT_LT(black, 0.2) << "the onboarding window is " << black * 100 << " % black";
  screenshot("app-onboarding");
  EXPECT_FALSE(logged("app.bootstrap.start")) << "onboarding comes first";
  EXPECT_TRUE(fs::exists(home / ".local/share/applications/com.quorral.tavrin.desktop"));
  EXPECT_TRUE(waitForApp([&] { return schemeHandler() == "com.quorral.tavrin.desktop"; }, 10s))
      << "the app's links go to " << schemeHandler();
  // The speech model's warm-up is downloading when the session ends the app.
  ASSERT_TRUE(waitForApp([&] { return !registry.requests().empty(); })) << "the warm-up asks the registry";
  EXPECT_EQ(terminate(), 0);
}

// A new user: the first launch downloads the published recogniser from the hub by itself
// (one recursive listing, every large file from the content host on another name, one
// transfer dropped and resumed), with its progress from 0 to 100; once set up, a dictation
// from the microphone lands in the focused window of another application.
TEST_F(TavrinAppTest, TheFirstLaunchDownloadsTheRecogniserAndADictationLandsInTheFocusedWindow) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  const std::string repository = "istupakov/parakeet-tdt-0.6b-v3-onnx";
  const fs::path published = home / "published";
  vocalframe::platform::testing::writeSpellingRecogniser(published,
                                                         {"please", "send", "the", "report", "today"});
  testsupport::LoopbackModelHub hub;
  hub.addFolder(repository, published, 1024);
  const auto encoderSize = fs::file_size(published / "encoder-model.int8.onnx");
  ASSERT_GT(encoderSize, 1024U) << "the encoder is served as a large file";
  hub.cutTransfers("encoder-model.int8.onnx", encoderSize / 2);
  environmentOverrides.emplace_back("MODEL_REGISTRY_URL", hub.url());

  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([] { return hasWindowOfSize("600x560"); })) << "no onboarding window";
  ASSERT_TRUE(waitForApp([&] { return logged("model.warmup.success"); }, 90s)) << log();
  screenshot("app-onboarding-model-ready");
  std::vector<std::string> percents;
  for (const auto& record : recordsOf("model.warmup.progress")) {
    const auto at = record.find("\"progressPercent\":\"");
    if (at != std::string::npos)
      percents.push_back(record.substr(at + 19, record.find('"', at + 19) - at - 19));
  }
  ASSERT_FALSE(percents.empty()) << log();
  EXPECT_EQ(percents.front(), "0");
  EXPECT_EQ(percents.back(), "100");
  const fs::path folder = home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx";
  for (const char* name : {"config.json", "nemo128.onnx", "encoder-model.int8.onnx",
                           "decoder_joint-model.int8.onnx", "vocab.txt"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / ".partial"));
  const auto transfers = hub.contentRequestsFor("encoder-model.int8.onnx");
  ASSERT_EQ(transfers.size(), 2U);
  EXPECT_EQ(transfers[1].header("Range"), "bytes=" + std::to_string(encoderSize / 2) + "-");
  for (const auto& request : hub.hubRequests()) {
    if (request.path.starts_with("/api/models/")) {
      EXPECT_EQ(request.query, "recursive=true");
    }
  }
  EXPECT_EQ(terminate(), 0);

  // Set up, the app finds the model where it put it and dictates.
  seedOnboarded();
  const auto requestsBefore = hub.hubRequests().size();
  EXPECT_EQ(dictate("please send the report today", [&] { return count("model.warmup.success") == 2; }),
            "Please send the report today. ");
  EXPECT_EQ(hub.hubRequests().size(), requestsBefore) << "a model in place needs no request";
}

// A dictionary term the recogniser mishears ("cuber netes") lands as the term: the launch
// fetches the published CTC model from the hub for the dictionary's term, and the boosted pass
// writes the term where that model hears it.
TEST_F(TavrinAppTest, ADictionaryTermTheRecogniserMishearsLandsWrittenAsTheTerm) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  namespace tiny = vocalframe::platform::testing;
  testsupport::LoopbackModelHub hub;
  serveTheCtcModelToAMishearingRecogniser(hub);
  seedOnboarded(R"(,"customVocabularyTerms":{"textList":["Kubernetes"]})");
  const auto line = dictate("kubernetes", [&] {
    return logged("model.warmup.success") && logged("vocabulary_model.prepare.success");
  });
  EXPECT_EQ(line.substr(0, 10), tiny::kPublishedCtcTerm) << line << "\n" << log();
  EXPECT_FALSE(logged("parakeet.vocabulary.fallback")) << log();
  const auto requests = hub.hubRequests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.path == "/istupakov/parakeet-ctc-0.6b-onnx/resolve/main/model.int8.onnx";
  })) << "the CTC model came from the hub";
}

// The first dictionary word, added on the Dictionary page while the app runs, starts the
// vocabulary model's download, which a slow link stretches over several seconds; the page shows
// it with its bar. A dictation made meanwhile lands in its usual time, unboosted; once the model
// is there, the word is boosted.
TEST_F(TavrinAppTest, TheFirstDictionaryWordsDownloadLetsADictationMeanwhileLandInItsUsualTime) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  namespace tiny = vocalframe::platform::testing;
  testsupport::LoopbackModelHub hub;
  const fs::path published = serveTheCtcModelToAMishearingRecogniser(hub);
  // The graph, large as published, comes from the content host: about 15 s for it, in 60 pieces
  // one every 250 ms.
  std::ifstream graphFile(published / "model.int8.onnx", std::ios::binary);
  const std::string graph{std::istreambuf_iterator<char>(graphFile), std::istreambuf_iterator<char>()};
  hub.addFile(kCtcRepository, "model.int8.onnx", graph, true);
  hub.paceTransfers("model.int8.onnx", graph.size() / 60 + 1, 250ms);
  seedOnboarded();

  std::optional<testsupport::BackgroundProcess> window;
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  const auto [usual, usualTime] = timedDictation(report, "kubernetes");
  EXPECT_EQ(usual, "cuber netes ") << log();

  // The first word, as a user adds it: Dictionary in the sidebar, "Add word…", the word, Return.
  ASSERT_NO_FATAL_FAILURE(clickAddWord());
  foundation::runAndCollect("/usr/bin/xdotool", {"type", "--delay", "50", "Kubernetes"});
  foundation::runAndCollect("/usr/bin/xdotool", {"key", "Return"});
  ASSERT_TRUE(waitForApp([&] { return logged("vocabulary_model.prepare.start"); }, 10s)) << log();
  EXPECT_TRUE(hasField(recordsOf("vocabulary_model.prepare.start").front(), "trigger", "dictionary_changed"));
  ASSERT_TRUE(waitForApp([&] { return !hub.contentRequestsFor("model.int8.onnx").empty(); }, 20s)) << log();
  screenshot("app-dictionary-vocabulary-model-download");

  const auto windowID =
      foundation::runAndCollect("/usr/bin/xdotool", {"search", "--pid", std::to_string(window->pid())})
          .output;
  foundation::runAndCollect("/usr/bin/xdotool",
                            {"windowactivate", "--sync", windowID.substr(0, windowID.find('\n'))});
  const auto [during, duringTime] = timedDictation(report, "kubernetes");
  const bool downloadStillRunning = !logged("vocabulary_model.prepare.success");
  EXPECT_EQ(during, "cuber netes ") << "unboosted while the model downloads\n" << log();
  EXPECT_TRUE(downloadStillRunning) << "the dictation was meant to land during the download";
  // Generous: the usual time and 3 s more, still well below the download's 15 s.
  EXPECT_LT(duringTime, usualTime + 3s) << log();
  const auto results = recordsOf("parakeet.transcribe.result");
  ASSERT_EQ(results.size(), 2U) << log();
  EXPECT_TRUE(hasField(results[1], "usedBoosting", "false")) << results[1];
  EXPECT_TRUE(hasField(results[1], "requestedTermCount", "1")) << results[1];

  ASSERT_TRUE(waitForApp([&] { return logged("vocabulary_model.prepare.success"); }, 60s)) << log();
  const auto [after, afterTime] = timedDictation(report, "kubernetes");
  EXPECT_EQ(after.substr(0, 10), tiny::kPublishedCtcTerm) << after << "\n" << log();
  EXPECT_EQ(terminate(), 0);
}

// Offline, a dictionary word's model cannot come: the launch tries once, beside dictation, and
// keeps the failure; a dictation then returns at once, unboosted, without retrying the download.
TEST_F(TavrinAppTest, OfflineADictationWithAWordReturnsWithoutRetryingTheVocabularyModel) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"cuber", "netes"});
  // Nothing listens at the registry's address: every connection is refused, as offline.
  std::string unreachable;
  {
    testsupport::LoopbackHttpServer closed;
    unreachable = closed.url("");
  }
  environmentOverrides.emplace_back("MODEL_REGISTRY_URL", unreachable);
  seedOnboarded(R"(,"customVocabularyTerms":{"textList":["Kubernetes"]})");
  std::optional<testsupport::BackgroundProcess> window;
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  EXPECT_TRUE(waitForApp([&] { return logged("vocabulary_model.prepare.failed"); }, 30s))
      << "the launch prepares the model\n"
      << log();
  const auto started = recordsOf("vocabulary_model.prepare.start");
  EXPECT_TRUE(!started.empty() && hasField(started.front(), "trigger", "launch")) << log();
  const auto [text, landed] = timedDictation(report, "kubernetes");
  EXPECT_EQ(text, "cuber netes ") << log();
  // A dictation that went through the download's four attempts again would wait their 7 s
  // between them; a loaded machine may take a few seconds for the dictation itself.
  EXPECT_LT(landed, 7s) << log();
  EXPECT_EQ(count("vocabulary_model.prepare.start"), 1U) << "the failure is kept until Retry";
  EXPECT_EQ(terminate(), 0);
}

// A provider of the user's own, as the settings keep it (the provider, its base URL and model in
// the settings file, its key in the keyring): a dictation with AI formatting on goes through it,
// and the provider's text lands in the focused window.
TEST_F(TavrinAppTest, ADictationFormattedByTheUsersOwnProviderLandsInTheFocusedWindow) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  testsupport::LoopbackHttpServer provider;
  provider.route("POST", "/v1/chat/completions",
                 testsupport::ScriptedResponse::ok(
                     formatting::testing::chatReply("Please send the report today, says my provider.")));
  // Filler words keep the dictation off the road that needs no model.
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx",
      {"um", "please", "send", "the", "report", "today"});
  const std::string configs =
      R"({"custom":{"baseURL":")" + provider.url("/v1") + R"(","selectedModel":"house-model"}})";
  seedOnboarded(R"(,"llmPostProcessingEnabled":{"bool":true},"formattingMode":{"text":"local"})"
                R"(,"llmActiveProvider":{"text":"custom"},"llmConfigMigratedV2":{"bool":true})"
                R"(,"llmProviderConfigs":{"data":")" +
                foundation::base64Encode(configs) + R"("})");
  const std::string keyItem = "service com.quorral.tavrin account llm_api_key_custom";
  ASSERT_EQ(
      testsupport::runCommand("printf %s sk-own-key | secret-tool store --label=key " + keyItem).exitCode, 0);

  const auto line =
      dictate("um please send the report today", [&] { return logged("model.warmup.success"); });
  testsupport::runCommand("secret-tool clear " + keyItem);
  EXPECT_EQ(line, "Please send the report today, says my provider. ") << log();
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 1U) << log();
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-own-key");
  EXPECT_NE(requests[0].body.find("please send the report today"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[0].body.find("house-model"), std::string::npos);
  EXPECT_TRUE(logged("llm.postprocess.success")) << log();
}

TEST_F(TavrinAppTest, AfterOnboardingTheAppDocksInTheTrayAndBecomesReady) {
  ASSERT_NO_FATAL_FAILURE(startTrayHost());
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.bootstrap.start"); })) << log();
  EXPECT_TRUE(hasField(recordsOf("app.bootstrap.start").front(), "accessibilityStatus", "trusted")) << log();
  EXPECT_TRUE(waitForApp([&] { return logged("app.ready"); })) << log();
  EXPECT_FALSE(logged("app.tray.unavailable"));
  EXPECT_FALSE(hasWindowOfSize("600x560"));
  screenshot("app-tray");

  // A second copy hands its link to the first and ends at once.
  const pid_t second = start({TAVRIN_APP_PATH, "tavrin://auth/callback?code=x"});
  int status = -1;
  EXPECT_TRUE(waitForApp([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(::kill(app, 0), 0) << "the first copy still runs";
  EXPECT_EQ(terminate(), 0);
}

// What the app holds (provider keys, account tokens, dictations) stays out of core files: with
// core files allowed as far as the system lets, the app ended by a dumping signal writes none,
// where a control process without the guard writes one.
TEST_F(TavrinAppTest, ACrashOfTheAppWritesNoCoreFile) {
  if (const auto reason = testsupport::whyThisMachineWritesNoCoreFiles(fs::current_path()); !reason.empty())
    GTEST_SKIP() << reason;
  seedOnboarded();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  testsupport::allowCoreFilesAsFarAsPossible();
  app = start({TAVRIN_APP_PATH});
  ::setrlimit(RLIMIT_CORE, &before);
  ASSERT_TRUE(waitForApp([&] { return logged("app.bootstrap.start"); })) << log();
  ASSERT_EQ(::kill(app, SIGQUIT), 0);
  int status = 0;
  ASSERT_TRUE(waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 20s));
  const pid_t crashed = std::exchange(app, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status)) << "the crash wrote the app's memory to a core file";
  for (const std::string& name : {std::string("core"), "core." + std::to_string(crashed)})
    fs::remove(fs::current_path() / name);
}

// Stock GNOME runs no tray host: the dashboard opens in the tray's place and its Quit button,
// under the sidebar, ends the app.
TEST_F(TavrinAppTest, WithoutATrayTheDashboardOffersQuit) {
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
  std::string dashboard;
  ASSERT_TRUE(waitForApp([&] { return !(dashboard = windowOfSize("960x640")).empty(); })) << "no dashboard";
  screenshot("app-without-tray");
  // The button spans the sidebar's width, 12 px above the window's bottom edge.
  foundation::runAndCollect("/usr/bin/xdotool", {"windowactivate", "--sync", dashboard});
  foundation::runAndCollect("/usr/bin/xdotool",
                            {"mousemove", "--window", dashboard, "100", "612", "click", "1"});
  int status = -1;
  EXPECT_TRUE(waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 20s))
      << "the app still runs";
  app = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without a tray the dashboard is the way back to the app: closed or minimised while the quick
// start is open, it comes back when Tavrin is started again, with the quick start in front of it.
TEST_F(TavrinAppTest, WithoutATrayASecondLaunchBringsBackTheDashboard) {
  seedQuickStartPending();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
  std::string quickStart;
  ASSERT_TRUE(waitForApp([&] {
    return !(quickStart = windowOfSize("560x560")).empty() && isViewable(quickStart);
  })) << "no quick start";
  for (const auto gone : {DashboardGone::closed, DashboardGone::minimised}) {
    const std::string name = gone == DashboardGone::closed ? "closed" : "minimised";
    SCOPED_TRACE("the dashboard " + name);
    // The quick start alone on the screen while the dashboard is gone, as it looks in front.
    QRect quickStartArea;
    QImage alone;
    expectASecondLaunchToBringBackTheDashboard(gone, [&] {
      quickStartArea = screenRectOf(quickStart);
      screenshot("app-without-tray-quick-start-alone-" + name);
      alone = QImage(QString::fromStdString(
          (fs::path(TAVRIN_UI_RENDERS_DIR) / ("app-without-tray-quick-start-alone-" + name + ".ppm"))
              .string()));
    });
    ASSERT_FALSE(quickStartArea.isEmpty());
    ASSERT_FALSE(alone.isNull());
    EXPECT_TRUE(isViewable(quickStart)) << "the quick start went";
    // In front of the dashboard: the screen shows the quick start where it is, as it showed alone.
    const fs::path again =
        fs::path(TAVRIN_UI_RENDERS_DIR) / ("app-without-tray-started-again-" + name + ".ppm");
    double same = 0;
    EXPECT_TRUE(waitForApp(
        [&] {
          if (!platform::saveScreenshot(again.string())) return false;
          same = sameShare(alone, QImage(QString::fromStdString(again.string())), quickStartArea);
          return same > 0.95;
        },
        10s))
        << "the quick start shows " << same * 100 << " % of itself: the dashboard is in front";
  }
  EXPECT_EQ(terminate(), 0);
}

// The user minimised the quick start, then the dashboard as well: Tavrin started again restores
// both, the quick start on the screen, above the dashboard and with the keyboard.
TEST_F(TavrinAppTest, ASecondLaunchRestoresAMinimisedQuickStartInFrontOfTheDashboard) {
  seedQuickStartPending();
  app = start({TAVRIN_APP_PATH});
  std::string quickStart;
  std::string dashboard;
  ASSERT_TRUE(waitForApp([&] {
    quickStart = windowOfSize("560x560");
    dashboard = windowOfSize("960x640");
    return !quickStart.empty() && !dashboard.empty() && isViewable(quickStart) && isViewable(dashboard);
  })) << "no quick start beside the dashboard\n"
      << log();
  for (const bool dashboardToo : {false, true}) {
    SCOPED_TRACE(dashboardToo ? "the dashboard minimised too" : "the quick start minimised");
    foundation::runAndCollect("/usr/bin/xdotool", {"windowminimize", quickStart});
    if (dashboardToo) foundation::runAndCollect("/usr/bin/xdotool", {"windowminimize", dashboard});
    ASSERT_TRUE(waitForApp([&] {
      return !isViewable(quickStart) && (!dashboardToo || !isViewable(dashboard));
    })) << "the windows stayed in sight";
    launchAgain();
    EXPECT_TRUE(waitForApp(
        [&] {
          return isShownNormally(quickStart) && isShownNormally(dashboard) &&
                 isInFrontOf(quickStart, dashboard);
        },
        10s))
        << "quick start: " << windowStateOf(quickStart) << "dashboard: " << windowStateOf(dashboard)
        << "bottom to top: "
        << testsupport::runCommand("xprop -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW").output;
  }
  EXPECT_EQ(terminate(), 0);
}

// Without a tray the dashboard opens at the same launch as a set-up window. Once the set-up
// window has the keyboard it keeps it: keys typed into it as it comes up land there, never in
// the dashboard, whose late request for the keyboard (sent once the app sees it mapped) and the
// app's activation used to take it away for a moment.
TEST_F(TavrinAppTest, WithoutATrayTheSetUpWindowKeepsTheKeyboardOnceItHasIt) {
  struct Case {
    const char* name;
    bool onboarded;
    const char* size;
  };
  const Case cases[] = {{"the onboarding window", false, "600x560"}, {"the quick start", true, "560x560"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.onboarded ? seedQuickStartPending() : seed("{}");
    // Every change of the window with the keyboard, as the window manager announces it.
    const fs::path changes = home / "keyboard-changes";
    std::optional<testsupport::BackgroundProcess> watcher(std::in_place, std::vector<std::string>{
        "sh", "-c",
        "exec stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW > " + testsupport::shellQuoted(changes.string())});
    app = start({TAVRIN_APP_PATH});
    std::string setup;
    ASSERT_TRUE(waitForApp([&] { return !(setup = windowOfSize(c.size)).empty(); })) << "no set-up window";
    const unsigned long setupID = std::stoul(setup, nullptr, 16);
    ASSERT_TRUE(waitForApp([&] { return windowWithTheKeyboard() == setupID; }))
        << "the set-up window never had the keyboard";
    ASSERT_TRUE(waitForApp([] { return hasWindowOfSize("960x640"); })) << "no dashboard";
    // Long enough for the late requests of a loaded machine.
    std::this_thread::sleep_for(3s);
    watcher.reset();
    std::ifstream announced(changes);
    const std::string said{std::istreambuf_iterator<char>(announced), std::istreambuf_iterator<char>()};
    std::vector<unsigned long> after;
    bool had = false;
    std::istringstream lines(said);
    // The first line is the value before this launch: a window of the last one, whose id the
    // X server may since have given to one of this launch's.
    std::string before;
    std::getline(lines, before);
    for (std::string line; std::getline(lines, line);)
      for (const unsigned long id : windowIDsIn(line)) {
        had = had || id == setupID;
        if (had && id != 0 && id != setupID) after.push_back(id);
      }
    EXPECT_TRUE(had) << said;
    EXPECT_TRUE(after.empty()) << "the keyboard left the set-up window " << setup << ":\n" << said;
    EXPECT_EQ(terminate(), 0);
  }
}

// A runtime folder too deep for a socket address: the first launch listens in a short folder
// of its own, so the second still reaches it.
TEST_F(TavrinAppTest, WithARuntimeFolderTooDeepForASocketASecondLaunchStillBringsBackTheDashboard) {
  runtime =
      fs::temp_directory_path() / ("tavrin-run-" + std::to_string(::getpid()) + "-" + std::string(110, 'd'));
  ASSERT_GT((runtime / "tavrin.socket").native().size(), 108U);
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
  expectASecondLaunchToBringBackTheDashboard(DashboardGone::closed);
  EXPECT_EQ(terminate(), 0);
}

// A copy that holds the lock but cannot be reached (stuck before it listened): a later launch
// says why on stderr and does not end as a success.
TEST_F(TavrinAppTest, ALaunchThatCannotReachTheRunningCopySaysWhyAndFails) {
  seedOnboarded();
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const int lock = ::open((runtime / "tavrin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const fs::path errors = home / "second-launch.stderr";
  const pid_t second = start({TAVRIN_APP_PATH}, errors);
  int status = -1;
  EXPECT_TRUE(waitForApp([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 20s));
  ::close(lock);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  std::ifstream file(errors);
  const std::string said{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(said.find("tavrin: Tavrin is already running, but this launch cannot reach it at " +
                      (runtime / "tavrin.socket").string()),
            std::string::npos)
      << said;
}

// A history file that cannot be read: the launch that finds it tells the user once on the pill,
// whether or not they open History; History says where the content is kept, in that launch and
// the next ones, until the user dismisses it.
TEST_F(TavrinAppTest, AnUnreadableHistoryIsToldOnThePillOnceAndInHistoryUntilDismissed) {
  seedOnboarded();
  const fs::path data = home / ".local/share/Tavrin";
  fs::create_directories(data);
  std::ofstream(data / "history.json") << "not a history";
  const auto readers = platform::AtspiSession::start();
  ASSERT_TRUE(readers) << "the accessibility bus did not answer";
  const platform::AtspiExpectedElement pillCard{std::nullopt, "The history file could not be read",
                                                std::nullopt};
  const auto settings = [&] {
    std::ifstream file(home / ".config/tavrin/com.quorral.tavrin.json");
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  };

  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.ready"); })) << log();
  EXPECT_TRUE(platform::becomesAtspiElement(*readers, pillCard, app)) << "the pill did not tell it";
  fs::path keptCopy;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("history.json.unreadable-")) keptCopy = entry.path();
  ASSERT_FALSE(keptCopy.empty()) << "no copy was kept";
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(foundation::parseJson(settings())["history.unreadableRecordsNotice"]["json"]["toldElsewhere"],
            true)
      << settings();

  // The next launch: the file was mended, the notice is still in History and not on the pill.
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return count("app.ready") == 2; })) << log();
  const platform::AtspiExpectedElement notice{
      std::nullopt, "The history file could not be read. Its content is kept in " + keptCopy.string(),
      std::nullopt};
  EXPECT_TRUE(platform::becomesAtspiElement(*readers, notice, app)) << "History no longer says it";
  screenshot("app-history-unreadable-notice");
  EXPECT_TRUE(platform::pressAtspiElement(*readers, {"push button", "Dismiss", std::nullopt}, app));
  EXPECT_TRUE(
      waitForApp([&] { return settings().find("unreadableRecordsNotice") == std::string::npos; }, 10s))
      << settings();
  EXPECT_EQ(terminate(), 0);
}

// A data folder that takes no writes while the disk has space: the dictation still lands, and
// the pill says the folder is read-only, not that the disk is full. As root the folder is a
// read-only mount in the app's own mount table; otherwise one the user may not write to.
TEST_F(TavrinAppTest, ADataFolderThatTakesNoWritesIsSaidToBeReadOnly) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"please", "send", "the", "report"});
  seedOnboarded();
  const fs::path backups = home / ".local/share/Tavrin/recording-backup";
  fs::create_directories(backups);
  if (::geteuid() == 0)
    appLaunchPrefix = {"unshare",
                       "--mount",
                       "--propagation",
                       "private",
                       "sh",
                       "-c",
                       "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                       backups.string()};
  else
    fs::permissions(backups, fs::perms::owner_read | fs::perms::owner_exec);
  const auto readers = platform::AtspiSession::start();
  ASSERT_TRUE(readers) << "the accessibility bus did not answer";
  std::optional<testsupport::BackgroundProcess> window;
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  speakHolding("Super_R", "please send the report");
  EXPECT_TRUE(platform::becomesAtspiElement(
      *readers, {std::nullopt, "Tavrin\u2019s data folder is read-only", std::nullopt}, app))
      << log();
  EXPECT_TRUE(waitForApp([&] { return !fixtureLine(report).empty(); }, 30s)) << log();
  EXPECT_EQ(terminate(), 0);
  fs::permissions(backups, fs::perms::owner_all);
}

TEST_F(TavrinAppTest, WithoutXTestTheAppIsNotTrustedYetTheListenerLetsItBecomeReady) {
  platform::SecondXServer server(home / "xvfb-no-xtest.log", platform::SecondXServer::Extensions::withoutXTest);
  ASSERT_TRUE(server.waitUntilItServes()) << "Xvfb without XTEST did not come up";
  environmentOverrides = {{"DISPLAY", server.display()}};
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.bootstrap.start"); })) << log();
  EXPECT_TRUE(hasField(recordsOf("app.bootstrap.start").front(), "accessibilityStatus", "notTrusted"))
      << log();
  EXPECT_TRUE(waitForApp([&] { return logged("app.ready"); })) << log();
  EXPECT_TRUE(waitForApp([&] { return logged("permission.accessibility.granted"); }))
      << "the listener's probe grants it\n"
      << log();
  EXPECT_EQ(terminate(), 0);
}

TEST_F(TavrinAppTest, TheMicrophoneFollowsTheSoundServerGoingAndComingBack) {
  // A short folder: the daemon's socket path must fit a socket address.
  const fs::path daemonFolder =
      fs::temp_directory_path() / ("tavrin-own-pulse-" + std::to_string(::getpid()));
  fs::remove_all(daemonFolder);
  environmentOverrides = {{"PULSE_SERVER", "unix:" + (daemonFolder / "runtime" / "native").string()}};
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.bootstrap.start"); })) << log();
  EXPECT_TRUE(hasField(recordsOf("app.bootstrap.start").front(), "micStatus", "denied")) << log();
  EXPECT_FALSE(logged("app.ready")) << "waiting for the microphone";

  auto daemon = std::make_unique<platform::pulse::OwnDaemon>(daemonFolder);
  EXPECT_TRUE(waitForApp([&] {
    return logged("permission.microphone.granted_later") && logged("app.ready");
  })) << log();
  daemon.reset();
  EXPECT_TRUE(waitForApp([&] { return logged("permission.microphone.revoked_mid_session"); })) << log();
  daemon = std::make_unique<platform::pulse::OwnDaemon>(daemonFolder);
  EXPECT_TRUE(waitForApp([&] {
    return logged("permission.microphone.recovered_mid_session") && count("app.ready") == 2;
  })) << log();
  EXPECT_EQ(terminate(), 0);
  daemon.reset();
  fs::remove_all(daemonFolder);
}

TEST_F(TavrinAppTest, RestartFromTheTrayMenuLeavesExactlyOneNewProcess) {
  ASSERT_NO_FATAL_FAILURE(startTrayHost());
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.ready"); })) << log();
  ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenu(kRestartKeys, "app-tray-menu"));

  const pid_t first = app;
  int status = -1;
  ASSERT_TRUE(waitForApp([&] { return ::waitpid(first, &status, WNOHANG) == first; })) << log();
  app = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(count("app.restart_requested"), 1U);
  ASSERT_TRUE(waitForApp([&] { return count("app.ready") == 2; })) << log();
  const auto running = appProcesses();
  ASSERT_EQ(running.size(), 1U) << "exactly one new copy";
  EXPECT_NE(running.front(), first);
  ::kill(running.front(), SIGTERM);
  EXPECT_TRUE(waitForApp([&] { return appProcesses().empty(); }));
}

TEST_F(TavrinAppTest, ExportDiagnosticsFromTheTrayMenuZipsTheBundleIntoDownloadsElseTheHomeFolder) {
  // A file manager on the session bus, which the app asks to show the zip.
  testsupport::BackgroundProcess fileManager({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                              TAVRIN_FILE_MANAGER_MOCK, "--parameters", "{}"});
  ASSERT_TRUE(waitForApp([] { return fileManagerCalls().find("@a(tav)") != std::string::npos; }))
      << "the file manager mock did not start: " << fileManagerCalls();
  // The local model server's folder: its log, its launch copy and its key file.
  const fs::path serverFolder = home / ".local/share/Tavrin/Logs/managed-local";
  fs::create_directories(serverFolder);
  for (const char* name :
       {"managed-local-profile-1-8093.log", "tavrin-local-model", ".managed-local-api-key-1"})
    std::ofstream(serverFolder / name) << "x";
  ASSERT_NO_FATAL_FAILURE(startTrayHost());
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  // Ready or not (a loaded machine may pause the shortcuts), the menu exports.
  ASSERT_TRUE(waitForApp([&] { return logged("app.bootstrap.start"); })) << log();

  struct Case {
    const char* name;
    bool downloadsConfigured;
    fs::path folder;
  };
  const Case cases[] = {{"no Downloads folder configured", false, home},
                        {"a Downloads folder configured", true, home / "Downloads"}};
  std::size_t exports = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.downloadsConfigured)
      std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenu(kExportKeys));
    ++exports;
    ASSERT_TRUE(waitForApp([&] { return count("diagnostics.export.success") == exports; })) << log();
    std::vector<fs::path> zips;
    for (const auto& entry : fs::directory_iterator(c.folder))
      if (entry.path().filename().string().starts_with("Tavrin-Diagnostics-")) zips.push_back(entry.path());
    ASSERT_EQ(zips.size(), 1U);
    const fs::path zip = zips.front();
    EXPECT_EQ(zip.extension(), ".zip");
    EXPECT_EQ(testsupport::runCommand("unzip -tq " + testsupport::shellQuoted(zip.string())).exitCode, 0);
    const std::string listing =
        testsupport::runCommand("zipinfo -1 " + testsupport::shellQuoted(zip.string())).output;
    const std::string top = zip.stem().string() + "/";
    for (const std::string entry :
         {"debug-summary.txt", "environment.json", "permissions.json", "system-snapshot.txt",
          "logs/tavrin-log-0.ndjson", "managed-local-daemon-logs/managed-local-profile-1-8093.log"})
      EXPECT_NE(listing.find(top + entry + "\n"), std::string::npos) << entry << " in\n" << listing;
    EXPECT_EQ(listing.find("tavrin-local-model"), std::string::npos) << "the server program stays out";
    EXPECT_EQ(listing.find("api-key"), std::string::npos) << "the key file stays out";
    EXPECT_TRUE(waitForApp([&] {
      return fileManagerCalls().find("'file://" + zip.string() + "'") != std::string::npos;
    })) << fileManagerCalls();
    fs::remove(zip);
  }
  EXPECT_EQ(terminate(), 0);
}

TEST_F(TavrinAppTest, TheBrowsersSignInCallbackReachesTheRunningAppAndSignsIn) {
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  // The identity provider's id token opens a backend session.
  tavrinBackend.server.route("POST", "/v1/auth/sessions", [](const testsupport::CapturedRequest& request) {
    if (request.body.find(R"("idToken":"id-)") == std::string::npos)
      return testsupport::ScriptedResponse::withStatus(400,
                                                       R"({"error":{"message":"idToken is required."}})");
    return testsupport::ScriptedResponse::ok(
               backend::TavrinJSON::encoder.encode(backend::LoopbackTavrinBackend::sessionBundle()))
        .header("Content-Type", "application/json");
  });
  useAccountService(tavrinBackend, identity);
  // The user's browser: it notes the pages it is asked to open.
  const fs::path opened = home / "opened-pages";
  const fs::path browser = home / "browser";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  fs::create_directories(home / ".local/share/applications");
  std::ofstream(home / ".local/share/applications/test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n";
  std::ofstream(home / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n";

  app = start({TAVRIN_APP_PATH});
  std::string onboarding;
  ASSERT_TRUE(waitForApp([&] { return !(onboarding = windowOfSize("600x560")).empty(); }))
      << "no onboarding window";
  // Its first step: the first button is e-mail, the next Google, whose page opens in the browser.
  typeInto(onboarding, {"Tab", "space"});
  std::string page;
  ASSERT_TRUE(waitForApp([&] {
    std::getline(std::ifstream(opened), page);
    return !page.empty();
  })) << "the browser was not asked to open the sign-in page";
  screenshot("app-sign-in-waiting");
  EXPECT_NE(page.find("identity_provider=Google"), std::string::npos) << page;

  // The user signs in; the browser hands the callback link to the system, which starts a
  // second copy of the app with it.
  ASSERT_TRUE(waitForApp([&] { return schemeHandler() == "com.quorral.tavrin.desktop"; }))
      << "the app's links go to " << schemeHandler();
  const std::string callback = identity.follow(page);
  ASSERT_TRUE(callback.starts_with("tavrin://auth/callback?")) << callback;
  const pid_t handOff = start({"xdg-open", callback});
  int status = -1;
  EXPECT_TRUE(waitForApp([&] { return ::waitpid(handOff, &status, WNOHANG) == handOff; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The running copy finished the sign-in: the session is in the keyring.
  EXPECT_TRUE(waitForApp([] {
    return storedSessions().find(backend::LoopbackTavrinBackend::kAccessToken) != std::string::npos;
  })) << storedSessions()
      << log();
  std::size_t codeExchanges = 0;
  for (const auto& form : identity.forms("/oauth2/token"))
    codeExchanges += backend::QueryItems::firstValue(form, "grant_type") == "authorization_code";
  EXPECT_EQ(codeExchanges, 1U);
  EXPECT_EQ(appProcesses().size(), 1U) << "the second copy ended";
  screenshot("app-signed-in");
  EXPECT_EQ(terminate(), 0);
  testsupport::runCommand("secret-tool clear service com.quorral.tavrin.account");
}

// Ask as a signed-in user meets it: the session is in the keyring, the Ask key is held over a
// window with selected text while the user speaks, the loopback backend streams its answer
// into the card, and Return puts the answer in place of the selection.
TEST_F(TavrinAppTest, AnAskAboutTheSelectedTextStreamsItsAnswerAndReturnPutsItInTheWindow) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  const auto line = [](const std::string& json) { return json + "\n"; };
  tavrinBackend.server.route(
      "POST", "/v1/ai/compose-drafts/stream",
      testsupport::ScriptedResponse::ok().streamed(
          {line(R"({"type":"draft_delta","text":"Could you"})"),
           line(R"({"type":"draft_delta","text":" send it now, please?"})"),
           line(R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"T",)"
                R"("outcome":"success","operation":"replace","kind":"draft",)"
                R"("text":"Could you send it now, please?","reason":"ok","issues":[],"model":"m"}})")},
          200ms));
  std::optional<testsupport::BackgroundProcess> window;
  const auto report = askAboutTheSelectedText(window, tavrinBackend, identity);
  ASSERT_TRUE(waitForApp([&] { return logged("compose.draft.presented"); })) << log();
  // The card is drawn a moment after it is mapped: its picture is kept once it shows.
  std::string card;
  ASSERT_TRUE(waitForApp([&] { return !(card = windowOfSize("494x494")).empty(); })) << "no card";
  const double black = waitUntilPainted(card, fs::path(TAVRIN_UI_RENDERS_DIR) / "app-ask-answer.ppm");
  EXPECT_LT(black, 0.2) << "the pill is " << black * 100 << " % black";
  // What a screen reader reads of the card: its title and the answer.
  const auto readers = platform::AtspiSession::start();
  ASSERT_TRUE(readers) << "the accessibility bus did not answer";
  EXPECT_TRUE(platform::becomesAtspiElement(*readers, {"frame", "Ask", std::nullopt}, app));
  EXPECT_EQ(platform::atspiTextOf(*readers, {"paragraph", "", std::nullopt}, app),
            "Could you send it now, please?");
  foundation::runAndCollect("/usr/bin/xdotool", {"key", "Return"});
  EXPECT_TRUE(waitForApp([&] { return fixtureLine(report) == "Could you send it now, please?"; }))
      << fixtureLine(report) << "\n"
      << log();

  std::vector<testsupport::CapturedRequest> asked;
  for (const auto& request : tavrinBackend.server.requests())
    if (request.path == "/v1/ai/compose-drafts/stream") asked.push_back(request);
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].header("Authorization"),
            std::string("Bearer ") + backend::LoopbackTavrinBackend::kAccessToken);
  const auto sent = foundation::Json::parse(asked[0].body);
  EXPECT_EQ(sent.at("utterance").get<std::string>(), "make it polite") << asked[0].body;
  EXPECT_EQ(sent.at("context").at("selectedText").get<std::string>(), "send it now") << asked[0].body;
  EXPECT_TRUE(waitForApp([&] { return logged("compose.confirm.applied"); })) << log();
  EXPECT_EQ(terminate(), 0);
}

TEST_F(TavrinAppTest, ScreenContextValidationTakesARealPictureOfTheDisplay) {
  // A user who asked for screen context before the last quit: the set-up window comes back.
  seedOnboarded(R"(,"screenContext.setupInitiated":{"bool":true})"
                R"(,"screenContext.returnToSetupAfterRelaunch":{"bool":true})");
  app = start({TAVRIN_APP_PATH});
  std::string setup;
  ASSERT_TRUE(waitForApp([&] { return !(setup = windowOfSize("560x500")).empty(); })) << "no set-up window";
  // The check pictures the screen, so it starts once the window shows, as a user's click does.
  EXPECT_LT(
      waitUntilPainted(setup, fs::path(TAVRIN_UI_RENDERS_DIR) / "app-screen-context-setup-first-frame.ppm"),
      0.2);
  screenshot("app-screen-context-setup");
  // Check Screen Access, its first button.
  typeInto(setup, {"space"});
  ASSERT_TRUE(waitForApp([&] {
    return logged("permission.screen_context.capture_validation_succeeded") ||
           logged("permission.screen_context.capture_validation_failed");
  })) << log();
  const auto records = recordsOf("permission.screen_context.capture_validation_succeeded");
  ASSERT_EQ(records.size(), 1U) << log();
  EXPECT_TRUE(hasField(records.front(), "trigger", "setup_refresh"));
  // The set-up does not come back at the next launch: the stored settings drop its flag.
  const auto storedSettings = [this] {
    std::ifstream settings(home / ".config" / "tavrin" / "com.quorral.tavrin.json");
    return std::string((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  };
  EXPECT_TRUE(waitForApp([&] {
    return storedSettings().find("screenContext.returnToSetupAfterRelaunch") == std::string::npos;
  })) << storedSettings();
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
