// Dictations through the app state on real components: a recording from the pipe microphone
// of the private PulseAudio daemon runs the whole road until its text lands in the focused
// line edit of a window on the private desktop, through the app's own paste (the X11
// clipboard and a synthetic paste key), and in the history (the engine and the detector are
// scripted: the tiny recogniser reads only crafted audio, which the recorder's filter would
// change); and dictations on the local road with the stand-in local model server: one
// formatted by it, and the first after the idle stop, whose cold start outlasts its budget.
// Virtual time follows real time while the components work.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/SoundServerTestKit.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "formatting/local/LocalFormatterTestFiles.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalTestRig.h"
#include "foundation/Json.h"
#include "insertion/FakeTextPasting.h"
#include "insertion/TextPaster.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/pulse/PulseTestServer.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11DesktopWindows.h"
#include "platform/x11/X11Keystrokes.h"
#include "testsupport/Command.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;

// Runs the kit's loop with virtual time moving along with real time until `done` holds.
template <class Done>
bool dictationPumpUntil(AppStateKit& kit, Done done, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    kit.main.advance(5ms);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void prepareDictationKit(AppStateKit& kit, std::shared_ptr<insertion::TextPasting> paster) {
  kit.useLogOnVirtualClock(false);
  kit.services.transcriber = kit.engine;
  kit.services.vadProcessor = kit.vad;
  kit.services.paster = std::move(paster);
}

// The paste road the tray app builds on a desktop: the X11 clipboard, XTest keystrokes, EWMH
// windows and the accessibility bus. Test thread, which drives the kit's loop.
struct DictationDesktopPaster {
  explicit DictationDesktopPaster(AppStateKit& kit)
      : instrumentation(
            {kit.main, calls, runtime::SystemClock::shared(), kit.environment->diagnosticLog(), ::getpid()}) {
    if (!windows || !clipboard || !keystrokes || !session) return;
    accessibility = std::make_unique<platform::AtspiAccessibility>(
        session,
        [this]() -> std::optional<int32_t> {
          const auto window = windows->activeWindow();
          return window ? std::optional(window->pid) : std::nullopt;
        },
        instrumentation);
    manager = std::make_unique<insertion::ClipboardManager>(*clipboard);
    paster = std::make_shared<insertion::TextPaster>(
        *manager, foundation::diagnosticLogWriter(kit.environment->sharedDiagnosticLog()),
        kit.surfacePolicies, insertion::TextPaster::defaultDelayedRestoreScheduler(kit.main),
        insertion::TextPaster::defaultSecureInputEvaluator(*accessibility),
        insertion::TextPaster::Desktop{*accessibility, *keystrokes, *windows, kit.main});
  }

  std::unique_ptr<platform::X11DesktopWindows> windows = platform::X11DesktopWindows::open();
  std::unique_ptr<platform::X11Clipboard> clipboard = platform::X11Clipboard::open();
  std::unique_ptr<platform::X11Keystrokes> keystrokes = platform::X11Keystrokes::open({}, nullptr);
  std::shared_ptr<platform::AtspiSession> session = platform::AtspiSession::start();
  runtime::BoundedCallPool calls{2};
  foundation::AXCallInstrumentation instrumentation;
  std::unique_ptr<platform::AtspiAccessibility> accessibility;
  std::unique_ptr<insertion::ClipboardManager> manager;
  std::shared_ptr<insertion::TextPaster> paster;
};

// What the fixture window's line edit holds, from the report it writes on every change.
std::string dictationWindowLine(const std::filesystem::path& report) {
  std::ifstream file(report);
  std::stringstream text;
  text << file.rdbuf();
  try {
    return foundation::Json::parse(text.str()).value("line", "");
  } catch (const std::exception&) {
    return {};
  }
}

TEST(TranscriptionPipelineSoundServerTest, ARecordingFromThePipeMicrophoneLandsInTheFocusedWindow) {
  if (!platform::pulse::privateSoundServerRunning() || !std::getenv("TAVRIN_DESKTOP")) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "CI must run this test on the private PulseAudio daemon and desktop of its wrappers";
    GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse and the desktop of "
                    "scripts/with-desktop";
  }
  const auto report = std::filesystem::temp_directory_path() /
                      ("tavrin-dictation-window-" + std::to_string(::getpid()) + ".json");
  std::filesystem::remove(report);
  // An application that is not on the accessibility bus, as many are: the text can reach its
  // field only through the clipboard and a paste key.
  testsupport::BackgroundProcess window({"env", "AT_SPI_BUS_ADDRESS=unix:path=/nonexistent",
                                         TAVRIN_DESKTOP_FIXTURE, "--report", report.string(), "--focus",
                                         "line"});
  ASSERT_GT(window.pid(), 0);

  AppStateKit kit("pipeline-sound-server");
  prepareDictationKit(kit, nullptr);
  DictationDesktopPaster desktop(kit);
  ASSERT_TRUE(desktop.paster) << "the desktop's display, XTest or accessibility bus is missing";
  kit.services.paster = desktop.paster;
  ASSERT_TRUE(dictationPumpUntil(kit, [&] {
    const auto active = desktop.windows->activeWindow();
    return active && active->pid == window.pid() && std::filesystem::exists(report);
  })) << "the fixture window never became active";
  testing::useSoundServer(kit, platform::pulse::PulseConnection::start("Tavrin"));
  kit.engine->answers.push_back(std::string("please send the report today"));
  auto state = kit.make();
  ASSERT_TRUE(platform::pulse::eventually([&] {
    return state->audioInputDeviceManager().microphoneAuthorization() ==
           audio::MicrophoneAuthorization::authorized;
  }));
  CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);

  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  // 1.5 s of a 440 Hz tone at speech level, written at the real-time rate.
  std::vector<float> chunk(2400 * 2);
  for (std::size_t frame = 0; frame < 30 * 2400; frame += 2400) {
    for (std::size_t i = 0; i < 2400; ++i)
      chunk[2 * i] = chunk[2 * i + 1] =
          0.2F * std::sin(2.0F * 3.14159265F * 440.0F * static_cast<float>(frame + i) / 48000.0F);
    platform::pulse::feedTestMicrophone(chunk);
    std::this_thread::sleep_for(50ms);
    kit.main.advance(50ms);
  }
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  ASSERT_TRUE(dictationPumpUntil(kit, [&] { return !state->transcriptionHistory().entries().empty(); }));
  EXPECT_TRUE(dictationPumpUntil(
      kit, [&] { return !dictationWindowLine(report).empty(); }, 5s));

  EXPECT_EQ(dictationWindowLine(report), "Please send the report today. ");
  ASSERT_EQ(kit.engine->received.size(), 1U);
  const double seconds = static_cast<double>(kit.engine->received[0].size()) / 16000.0;
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 1.8);
  const auto entries = state->transcriptionHistory().entries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].outcome, library::TranscriptionOutcome::success);
  EXPECT_EQ(entries[0].eventType, library::ActivityEventType::textInserted);
  ASSERT_TRUE(entries[0].retainedContent);
  EXPECT_EQ(entries[0].retainedContent->previewText, "Please send the report today.");
  EXPECT_EQ(kit.records("transcription.success").size(), 1U);
  const auto pasted = kit.records("paste.unverified.cmdv");
  ASSERT_EQ(pasted.size(), 1U);
  EXPECT_EQ(pasted[0].metadata.at("transport"), "cmdv");
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  state.reset();
  kit.main.advance(10s);
  std::filesystem::remove(report);
}

namespace fs = std::filesystem;
namespace files = formatting::testfiles;

// The app state on the local road: the stand-in local model server (a real child process,
// following the script in its model file) behind the managed server of the app, with local
// formatting on.
struct TranscriptionPipelineLocalRoadTest : ::testing::Test {
  void SetUp() override {
    ::setenv("TAVRIN_LLAMA_SERVER_PATH", TAVRIN_LOCAL_MODEL_STUB, 1);
    fs::remove_all(formatting::managed_local_layout::runtimeFolder());
    // The stand-in server's script: answer at once.
    files::writeFile(model, "{}");
    prepareDictationKit(kit, paster);
    auto assets = std::make_shared<formatting::testing::FakeAssets>();
    assets->installed["v1"] = {"v1", "v1", model.string(), "ab", 2, foundation::kReferenceDate};
    formatting::WendleLocalInstallationRecord record;
    record.activeAssetVersion = record.lastKnownGoodAssetVersion = "v1";
    assets->record = record;
    formatting::ManagedLocalDaemonOptions options;
    options.managedPortBase = files::freePortBase();
    options.healthDeadline = 10s;
    options.installPrefix = "/nonexistent-prefix";
    server = std::make_shared<formatting::ManagedLocalLLMDaemon>(kit.main, *kit.services.http, options);
    kit.services.managedLocalAssets = assets;
    kit.services.managedLocalServer = server;
    kit.services.llmPostProcessor = nullptr;  // the app state's own, over HTTP
    state = kit.make();
    FormattingTestKit::setFormattingMode(state->formatting(), backend::FormattingMode::local);
    FormattingTestKit::setLLMPostProcessingEnabled(state->formatting(), true);
    state->formatting().llmProviderStore().setActiveProvider(formatting::LLMProvider::managedLocal);
  }

  void TearDown() override {
    auto stopping = runtime::spawn(kit.main, server->stop(std::nullopt));
    EXPECT_TRUE(dictationPumpUntil(kit, [&] { return stopping.isDone(); }));
    state.reset();
    kit.main.advance(10s);
    fs::remove_all(model.parent_path());
    ::unsetenv("TAVRIN_LLAMA_SERVER_PATH");
  }

  // The formatting configuration a dictation with `budgetSeconds` for the server's start gets.
  std::optional<std::optional<formatting::LLMPostProcessorConfig>> resolve(double budgetSeconds) {
    std::optional<std::optional<formatting::LLMPostProcessorConfig>> resolved;
    auto resolving = runtime::spawn(kit.main, [&]() -> runtime::Task<> {
      auto config = state->formatting().resolveLocalFormattingConfig(budgetSeconds);
      resolved = co_await config;
    });
    EXPECT_TRUE(dictationPumpUntil(
        kit, [&] { return resolved.has_value(); }, 15s));
    return resolved;
  }

  const fs::path model =
      fs::temp_directory_path() / ("tavrin-local-road-" + std::to_string(::getpid())) / "model.gguf";
  AppStateKit kit{"pipeline-local-road"};
  std::shared_ptr<insertion::testing::FakeTextPasting> paster =
      std::make_shared<insertion::testing::FakeTextPasting>();
  std::shared_ptr<formatting::ManagedLocalLLMDaemon> server;
  std::shared_ptr<AppState> state;
};

TEST_F(TranscriptionPipelineLocalRoadTest, ADictationIsFormattedByTheLocalModelServer) {
  // Filler words keep the dictation off the fast path that needs no model.
  kit.engine->answers.push_back(std::string("um please send the report today"));
  CaptureSessionTestKit::setState(state->captureSession(), app::State::transcribing);
  CaptureSessionTestKit::progress(state->captureSession()).captureEpoch = 3;

  std::vector<float> speech(40000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.1F * std::sin(static_cast<float>(i) * 0.05F);
  state->dictationPipeline().launchTranscriptionPipeline(
      {std::move(speech), std::nullopt, {}, 3, false, kit.main.clock().now()});
  ASSERT_TRUE(dictationPumpUntil(kit, [&] { return !state->transcriptionHistory().entries().empty(); }));

  ASSERT_EQ(paster->pasted.size(), 1U);
  // The stand-in server answers with the transcript it was sent.
  EXPECT_NE(paster->pasted[0].find("please send the report today"), std::string::npos) << paster->pasted[0];
  const auto config = state->formatting().llmProviderStore().managedLocalRuntimeConfig();
  EXPECT_EQ(config.daemonState, formatting::ManagedLocalDaemonState::ready);
  const fs::path serverLog =
      formatting::managed_local_layout::runtimeFolder() /
      ("managed-local-v13_1-qwen3-4b-q4-v1-" + std::to_string(config.daemonPort) + ".log");
  const std::string answered = "stub: POST /v1/chat/completions 200";
  // The warm-up and the dictation reached the server with its key; it logs a request once answered.
  EXPECT_TRUE(files::within(5s, [&] {
    const std::string text = files::contentOf(serverLog);
    return text.find(answered) != text.rfind(answered);
  })) << files::contentOf(serverLog);
  EXPECT_TRUE(kit.records("llm.config.skipped").empty());
  // The formatting event says how warm the server was: its last activity, now set.
  const auto success = kit.records("llm.postprocess.success");
  ASSERT_EQ(success.size(), 1U);
  for (const auto* key :
       {"managedLocalDaemonState", "managedLocalDaemonLastActivityMs", "managedLocalDaemonLastActivityAgeMs"})
    EXPECT_TRUE(success[0].metadata.contains(key)) << key;
}

// The first dictation after the idle stop: the server starts anew and loads for longer than
// the dictation's budget, so the dictation waits only its budget and goes out unformatted,
// while the start goes on and the next dictation is formatted.
TEST_F(TranscriptionPipelineLocalRoadTest, TheFirstDictationAfterTheIdleStopWaitsOnlyItsBudget) {
  const auto warm = resolve(15.0);
  ASSERT_TRUE(warm && *warm) << "a server that answers at once formats";
  CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  state->schedulePostCaptureIdleTimers();
  kit.main.advance(std::chrono::seconds(600));
  ASSERT_TRUE(dictationPumpUntil(kit, [&] {
    return state->formatting().llmProviderStore().managedLocalRuntimeConfig().daemonState !=
           formatting::ManagedLocalDaemonState::ready;
  })) << "the idle stop ended the server";
  EXPECT_EQ(kit.records("wendle_local.daemon.idle_shutdown").size(), 1U);

  // Loading takes far past the budget, so a loaded machine cannot blur the two.
  files::writeFile(model, R"({"loadingMs":6000})");
  const auto before = std::chrono::steady_clock::now();
  const auto first = resolve(1.0);
  const auto waited = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first) << "it goes out unformatted";
  EXPECT_LT(waited, 4s) << "the dictation waited past its budget";
  EXPECT_EQ(kit.records("wendle_local.formatting.start_pending").size(), 1U);
  EXPECT_TRUE(dictationPumpUntil(
      kit,
      [&] {
        return state->formatting().llmProviderStore().managedLocalRuntimeConfig().daemonState ==
               formatting::ManagedLocalDaemonState::ready;
      },
      30s))
      << "the start went on";
  const auto next = resolve(1.0);
  ASSERT_TRUE(next && *next) << "the next dictation is formatted";
}

}  // namespace
}  // namespace tavrin::app
