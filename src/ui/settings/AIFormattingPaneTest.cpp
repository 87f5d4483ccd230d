#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/formatting/Formatting.h"

#include <QApplication>
#include <QTest>

#include "backend/TavrinAppConfig.h"
#include "formatting/local/ManagedLocalTestRig.h"
#include "ui/settings/AIFormattingPane.h"
#include "ui/settings/OwnProviderFields.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::settings {
namespace {

using LocalLifecycle = formatting::ManagedLocalLifecycleState;
using LocalPhase = formatting::WendleLocalInstallPhase;
using LocalReason = formatting::ManagedLocalDegradedReason;

TEST(AIFormattingViewTest, TavrinLocalStates) {
  struct Case {
    const char* name;
    LocalLifecycle lifecycle;
    LocalPhase phase;
    std::optional<LocalReason> reason;
    std::optional<std::string> failureMessage;
    bool busy;
    std::string status;
    std::optional<std::string> detail;
    LocalFormatterAction action;
    std::string actionTitle;
    bool actionEnabled;
    bool fallback;
  };
  const std::string setUpDetail =
      "Tavrin downloads a model of 2.50 GB once, then formats your dictations on this computer.";
  const Case cases[] = {
      {"awaiting confirmation", LocalLifecycle::notInstalled, LocalPhase::awaitingConfirmation, std::nullopt,
       std::nullopt, false, "Set up Tavrin Local", setUpDetail, LocalFormatterAction::setUp,
       "Download and Set Up", true, false},
      {"a failed set-up", LocalLifecycle::notInstalled, LocalPhase::failed, LocalReason::downloadFailed,
       std::nullopt, false, "Set-up failed", "The model could not be downloaded.",
       LocalFormatterAction::setUp, "Try Again", true, true},
      {"downloading", LocalLifecycle::downloading, LocalPhase::downloading, std::nullopt, std::nullopt, false,
       "Downloading model\u2026 46%", std::nullopt, LocalFormatterAction::none, "", false, false},
      {"installed, not running", LocalLifecycle::installedInactive, LocalPhase::ready, std::nullopt,
       std::nullopt, false, "Installed", "The model starts when you dictate.", LocalFormatterAction::start,
       "Start Now", true, false},
      {"starting it", LocalLifecycle::installedInactive, LocalPhase::ready, std::nullopt, std::nullopt, true,
       "Installed", "The model starts when you dictate.", LocalFormatterAction::start, "Start Now", false,
       false},
      {"ready with an update", LocalLifecycle::readyWarm, LocalPhase::updateAvailable, std::nullopt,
       std::nullopt, false, "Ready", "Version v2 is available.", LocalFormatterAction::setUp, "Update", true,
       false},
      {"degraded", LocalLifecycle::degraded, LocalPhase::ready, LocalReason::healthTimeout, std::nullopt,
       false, "Using the last working model", "The local model server did not answer in time.",
       LocalFormatterAction::setUp, "Try Again", true, false},
      {"no server, no model", LocalLifecycle::failed, LocalPhase::failed, LocalReason::helperMissing,
       "The local model server is missing.", false, "Unavailable", "The local model server is missing.",
       LocalFormatterAction::setUp, "Try Again", true, true},
      {"an installed model that does not start", LocalLifecycle::failed, LocalPhase::ready,
       LocalReason::helperLaunchFailed, std::nullopt, false, "Unavailable",
       "The local model server could not start.", LocalFormatterAction::start, "Try Again", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AIFormattingInputs inputs;
    inputs.localPicked = true;
    inputs.lifecycle = c.lifecycle;
    inputs.degradedReason = c.reason;
    inputs.installState.phase = c.phase;
    inputs.installState.failureMessage = c.failureMessage;
    if (c.phase == LocalPhase::updateAvailable) inputs.installState.availableUpdateVersion = "v2";
    if (c.phase == LocalPhase::downloading)
      inputs.installState.downloadProgress = formatting::WendleLocalDownloadProgress{0.456, 456, 1000};
    inputs.modelBytes = 2'497'280'992;
    inputs.busy = c.busy;
    const auto view = aiFormattingView(inputs);
    EXPECT_EQ(view.choice, FormattingChoice::local);
    EXPECT_EQ(view.localStatus, c.status);
    EXPECT_EQ(view.localDetail, c.detail);
    EXPECT_EQ(view.action, c.action);
    EXPECT_EQ(view.actionTitle, c.actionTitle);
    EXPECT_EQ(view.actionEnabled, c.actionEnabled);
    EXPECT_EQ(view.offersCloudFallback, c.fallback);
  }
  AIFormattingInputs cloud;
  cloud.lifecycle = LocalLifecycle::failed;
  EXPECT_EQ(aiFormattingView(cloud), AIFormattingView{}) << "Tavrin Cloud shows nothing of Tavrin Local";
}

TEST(AIFormattingViewTest, OwnProviderFields) {
  using formatting::LLMProvider;
  using foundation::CredentialState;
  namespace status = foundation::credential_status;
  struct Case {
    const char* name;
    LLMProvider provider;
    CredentialState key;
    std::optional<std::string> saveError;
    bool testRunning;
    bool showsBaseURL;
    bool showsAPIKey;
    std::string keyStatus;
    std::string testResult;
  };
  const std::string bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  const Case cases[] = {
      {"an endpoint of one's own", LLMProvider::custom, CredentialState::missing(), std::nullopt, false, true,
       true, "No key saved", ""},
      {"a hosted provider with its key", LLMProvider::openai, CredentialState::saved("sk-secret"),
       std::nullopt, false, false, true, "Key saved: " + bullets, ""},
      {"a server on this computer", LLMProvider::ollama, CredentialState::missing(), std::nullopt, true, true,
       false, "", "Testing\u2026"},
      {"a locked keyring", LLMProvider::groq, CredentialState::unavailable(status::kInteractionNotAllowed),
       std::nullopt, false, false, true,
       "The keyring is locked. Unlock it (your desktop's password manager does this), then try again.", ""},
      {"a refused save", LLMProvider::groq, CredentialState::missing(),
       "No keyring answers: start your desktop's keyring (the Secret Service), then try again.", false, false,
       true, "No keyring answers: start your desktop's keyring (the Secret Service), then try again.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AIFormattingInputs inputs;
    inputs.mode = backend::FormattingMode::local;
    inputs.ownProvider = c.provider;
    inputs.ownBaseURL = "http://127.0.0.1:9/v1";
    inputs.ownModel = "m";
    inputs.ownKey = c.key;
    inputs.keySaveError = c.saveError;
    inputs.testRunning = c.testRunning;
    const auto view = aiFormattingView(inputs);
    EXPECT_EQ(view.choice, FormattingChoice::ownProvider);
    EXPECT_EQ(view.ownProvider, c.provider);
    EXPECT_EQ(view.showsBaseURL, c.showsBaseURL);
    EXPECT_EQ(view.showsAPIKey, c.showsAPIKey);
    EXPECT_EQ(view.apiKeyStatus, c.keyStatus);
    EXPECT_EQ(view.testEnabled, !c.testRunning);
    EXPECT_EQ(view.testResult, c.testResult);
    EXPECT_EQ(view.apiKeyStatus.find("sk-secret"), std::string::npos) << "the key is never shown";
  }
  EXPECT_EQ(keyringErrorText(foundation::KeychainError::unexpectedStatus(status::kInteractionNotAllowed)),
            keyringStatusText(status::kInteractionNotAllowed));
  EXPECT_EQ(ownProviderChoices().size(), formatting::kAllProviders.size() - 1) << "all but Tavrin Local";
}

// A local Custom server needs no key; a picked provider that lacks something says what; a
// plain http address on another computer is warned about, with the choice to send anyway.
TEST(AIFormattingViewTest, OwnProviderNoticesAndThePlainHttpChoice) {
  AIFormattingInputs inputs;
  inputs.mode = backend::FormattingMode::local;
  inputs.ownProvider = formatting::LLMProvider::custom;
  inputs.ownBaseURL = "http://127.0.0.1:8080/v1";
  inputs.ownModel = "m";
  inputs.ownKeyNeeded = false;
  auto view = aiFormattingView(inputs);
  EXPECT_EQ(view.apiKeyStatus, "No key needed for a server on this computer");
  EXPECT_TRUE(view.setupNotice.empty());
  EXPECT_TRUE(view.plainHTTPWarning.empty());
  EXPECT_FALSE(view.showsPlainHTTPChoice);

  inputs.ownBaseURL = "http://gpu-box.lan:8080/v1";
  inputs.ownKeyNeeded = true;
  inputs.ownURLUnencrypted = true;
  inputs.ownSetupGap = "Save an API key first.";
  view = aiFormattingView(inputs);
  EXPECT_EQ(view.apiKeyStatus, "No key saved");
  EXPECT_EQ(view.setupNotice,
            "Dictations are not formatted until the provider is set up. Save an API key first.");
  EXPECT_NE(view.plainHTTPWarning.find("unencrypted"), std::string::npos);
  EXPECT_TRUE(view.showsPlainHTTPChoice);
  EXPECT_FALSE(view.plainHTTPAllowed);
  inputs.ownPlainHTTPAllowed = true;
  EXPECT_TRUE(aiFormattingView(inputs).plainHTTPAllowed);
}

// A provider that answers with `reply`, or gives the text back when there is none.
class ReplyingPostProcessor final : public formatting::LLMPostProcessing {
 public:
  runtime::Task<std::string> process(std::string transcript,
                                     formatting::LLMPostProcessorConfig) const override {
    co_return reply.value_or(transcript);
  }
  runtime::Task<std::string> processWithContext(std::string text, std::string,
                                                formatting::LLMPostProcessorConfig,
                                                std::optional<cleanup::DictationContext>) const override {
    co_return reply.value_or(text);
  }

  std::optional<std::string> reply;
};

// The pane on an app state whose local formatter runs on fakes, in a build with an account
// service (Tavrin Cloud can work) unless a test says otherwise.
struct AIFormattingPaneFixture : ::testing::Test {
  void SetUp() override {
    testing::qtTestApplication();
    kit.useLogOnVirtualClock(false);
    kit.services.llmPostProcessor = provider;
    kit.services.managedLocalAssets = assets;
    kit.services.managedLocalServer = server;
    if (accountService) kit.services.tavrinAppConfig = app::testing::testAppConfig();
    state = kit.make();
    pane = std::make_unique<AIFormattingPane>(*state);
    pane->resize(560, 360);
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    kit.main.runUntilIdle();
    state.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The user clicks a segment of the choice (three of equal width).
  void pick(FormattingChoice choice) {
    auto& control = pane->choice();
    const int x = control.width() * (2 * static_cast<int>(choice) + 1) / 6;
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(x, control.height() / 2));
    kit.main.runUntilIdle();
  }
  std::vector<std::string> modeSources() {
    std::vector<std::string> sources;
    for (const auto& record : kit.records("formatting.mode_updated"))
      sources.push_back(record.metadata.at("mode") + " " + record.metadata.at("source"));
    return sources;
  }

  app::testing::AppStateKit kit;
  std::shared_ptr<formatting::testing::FakeAssets> assets =
      std::make_shared<formatting::testing::FakeAssets>();
  std::shared_ptr<formatting::testing::FakeServer> server =
      std::make_shared<formatting::testing::FakeServer>();
  std::shared_ptr<ReplyingPostProcessor> provider = std::make_shared<ReplyingPostProcessor>();
  bool accountService = true;
  std::shared_ptr<app::AppState> state;
  std::unique_ptr<AIFormattingPane> pane;
};

struct AIFormattingPaneWithoutAccountService : AIFormattingPaneFixture {
  AIFormattingPaneWithoutAccountService() { accountService = false; }
};

TEST_F(AIFormattingPaneFixture, TavrinLocalAsksBeforeItsFirstDownloadThenBecomesTheFormatter) {
  EXPECT_TRUE(pane->formattingSwitch().isChecked());
  EXPECT_EQ(pane->choice().selection(), 0);
  EXPECT_FALSE(pane->isLocalCardShown());

  pick(FormattingChoice::local);
  EXPECT_EQ(state->formatting().llmProviderStore().managedLocalRuntimeConfig().installState.phase,
            LocalPhase::awaitingConfirmation);
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::cloud)
      << "nothing changes before the word";
  EXPECT_TRUE(server->started.empty());
  EXPECT_TRUE(pane->isLocalCardShown());
  EXPECT_EQ(pane->choice().selection(), 1);
  EXPECT_EQ(pane->localStatusText(), QStringLiteral("Set up Tavrin Local"));
  EXPECT_EQ(pane->actionButton().text(), QStringLiteral("Download and Set Up"));
  QImage render(pane->size(), QImage::Format_ARGB32_Premultiplied);
  pane->render(&render);
  EXPECT_FALSE(testing::looksBlank(render));
  testing::saveRender(render, QStringLiteral("ai-formatting-pane"));

  pane->actionButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::local);
  EXPECT_EQ(state->formatting().llmProviderStore().activeProvider(), formatting::LLMProvider::managedLocal);
  EXPECT_TRUE(formatting::isReady(state->formatting().managedLocalLifecycleState().get()));
  EXPECT_FALSE(state->formatting().llmPostProcessingRuntimeDisabled().get());
  EXPECT_EQ(server->started, (std::vector<std::string>{"v1", "v1"})) << "set up, then warmed after set-up";
  EXPECT_EQ(modeSources(), std::vector<std::string>{"local wendle_local_setup"});
  EXPECT_EQ(pane->localStatusText(), QStringLiteral("Ready"));
  EXPECT_TRUE(pane->actionButton().isHidden());

  pick(FormattingChoice::cloud);
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::cloud);
  EXPECT_FALSE(pane->isLocalCardShown());
  EXPECT_EQ(modeSources(),
            (std::vector<std::string>{"local wendle_local_setup", "cloud tavrin_cloud_select"}));

  pane->formattingSwitch().click();
  kit.main.runUntilIdle();
  EXPECT_FALSE(state->formatting().llmPostProcessingEnabled().get());
  EXPECT_EQ(kit.records("llm.user_disabled").size(), 1U);
}

TEST_F(AIFormattingPaneFixture, ALocalFormatterThatCannotRunOffersTavrinCloud) {
  server->error = std::make_exception_ptr(formatting::ManagedLocalLLMDaemon::DaemonError::missingBinary());
  pick(FormattingChoice::local);
  pane->actionButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::cloud);
  EXPECT_NE(state->formatting().llmProviderStore().activeProvider(), formatting::LLMProvider::managedLocal);
  EXPECT_EQ(state->formatting().managedLocalLifecycleState().get(), LocalLifecycle::failed);
  EXPECT_EQ(pane->localStatusText(), QStringLiteral("Unavailable"));
  EXPECT_FALSE(pane->localDetailText().isEmpty());
  EXPECT_EQ(pane->actionButton().text(), QStringLiteral("Try Again"));
  ASSERT_FALSE(pane->cloudFallbackButton().isHidden());

  pane->cloudFallbackButton().click();
  kit.main.runUntilIdle();
  EXPECT_FALSE(pane->isLocalCardShown());
  EXPECT_EQ(modeSources(), std::vector<std::string>{"cloud cloud_offline_fallback"});
}

// Without an account service Tavrin Cloud cannot format anything: the stored default is not
// shown as the choice, a line says why, and picking it changes nothing. Tavrin Local that cannot
// run offers no way to Tavrin Cloud either.
TEST_F(AIFormattingPaneWithoutAccountService, TavrinCloudIsNotTheChoiceAndTheSectionSaysWhy) {
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::cloud) << "stored as it was";
  EXPECT_EQ(pane->choice().selection(), -1);
  EXPECT_EQ(
      pane->cloudNoticeText(),
      QStringLiteral("Tavrin Cloud is unavailable in this build: it needs a Tavrin account service, and "
                     "none is configured. Dictations are not formatted until you choose Tavrin Local or "
                     "your own provider."));
  pick(FormattingChoice::cloud);
  EXPECT_EQ(pane->choice().selection(), -1);
  EXPECT_TRUE(modeSources().empty());

  server->error =
      std::make_exception_ptr(formatting::ManagedLocalLLMDaemon::DaemonError::failedToLaunch("x"));
  pick(FormattingChoice::local);
  EXPECT_EQ(pane->cloudNoticeText(), QString()) << "Tavrin Local is the choice now";
  pane->actionButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(pane->localStatusText(), QStringLiteral("Unavailable"));
  EXPECT_TRUE(pane->cloudFallbackButton().isHidden()) << "Tavrin Cloud cannot work here either";

  // Nor where Tavrin Local lacks its model host.
  assets->modelHost = false;
  pick(FormattingChoice::ownProvider);
  pick(FormattingChoice::local);
  EXPECT_EQ(pane->localStatusText(), QStringLiteral("Tavrin Local needs a model host"));
  EXPECT_TRUE(pane->actionButton().isHidden());
  EXPECT_TRUE(pane->cloudFallbackButton().isHidden());
}

// Without an account service the notice offers only what can format dictations in this build:
// Tavrin Local where it lacks no part (or runs already), else only the user's own provider.
TEST_F(AIFormattingPaneWithoutAccountService, TheNoticeOffersOnlyWhatCanWorkInThisBuild) {
  const QString unavailable = QStringLiteral(
      "Tavrin Cloud is unavailable in this build: it needs a Tavrin account service, and none is "
      "configured. Dictations are not formatted until you choose ");
  struct Case {
    const char* name;
    bool modelHost;
    bool serverProgram;
    QString choices;
  };
  const Case cases[] = {
      {"no model host", false, true, QStringLiteral("your own provider.")},
      {"no local model server", true, false, QStringLiteral("your own provider.")},
      {"neither", false, false, QStringLiteral("your own provider.")},
      {"all Tavrin Local needs", true, true, QStringLiteral("Tavrin Local or your own provider.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    assets->modelHost = c.modelHost;
    server->serverProgram = c.serverProgram;
    pick(FormattingChoice::cloud);
    EXPECT_EQ(pane->cloudNoticeText(), unavailable + c.choices);
  }
}

// Tavrin Local names what this computer lacks (the model host, the local model server) and where
// each goes, and offers no set-up that cannot work; Tavrin Cloud only where it can work.
TEST_F(AIFormattingPaneFixture, TavrinLocalNamesTheMissingHostAndServerAndOffersNoSetUp) {
  const std::string hostLine = "Name the model host (an https address) under TavrinLocalModelHost in " +
                               backend::TavrinAppConfig::infoFilePath().string() + ".";
  const std::string serverLine =
      "Put a local model server at /usr/libexec/tavrin/tavrin-local-model, or name one in "
      "TAVRIN_LLAMA_SERVER_PATH.";
  struct Case {
    const char* name;
    bool modelHost;
    bool serverProgram;
    QString status;
    std::string detail;
  };
  const Case cases[] = {
      {"neither", false, false, QStringLiteral("Tavrin Local needs a model host and a local model server"),
       hostLine + " " + serverLine},
      {"no model host", false, true, QStringLiteral("Tavrin Local needs a model host"), hostLine},
      {"no server", true, false, QStringLiteral("Tavrin Local needs a local model server"), serverLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    assets->modelHost = c.modelHost;
    server->serverProgram = c.serverProgram;
    pick(FormattingChoice::cloud);
    pick(FormattingChoice::local);
    EXPECT_EQ(pane->localStatusText(), c.status);
    EXPECT_EQ(pane->localDetailText().toStdString(), c.detail);
    EXPECT_TRUE(pane->actionButton().isHidden()) << "no set-up that cannot work";
    EXPECT_FALSE(pane->cloudFallbackButton().isHidden());
  }
  EXPECT_TRUE(server->started.empty());
  pane->cloudFallbackButton().click();
  kit.main.runUntilIdle();
  EXPECT_FALSE(pane->isLocalCardShown());
  EXPECT_EQ(pane->choice().selection(), 0);
}

// An own provider set up through the pane's fields: it becomes the formatter, its key sits in
// the credential store and never on screen, and the test shows the client's answer. (The
// round trip to a real provider over HTTP and the keyring is in the integration tests.)
TEST_F(AIFormattingPaneFixture, AnOwnProviderIsSetUpThroughTheFieldsAndAnswersTheTest) {
  pick(FormattingChoice::ownProvider);
  ASSERT_TRUE(pane->isOwnProviderCardShown());
  EXPECT_EQ(pane->choice().selection(), 2);
  const auto choices = ownProviderChoices();
  const int custom = static_cast<int>(
      std::find(choices.begin(), choices.end(), formatting::LLMProvider::custom) - choices.begin());
  pane->providerBox().setCurrentIndex(custom);
  pane->providerBox().activated(custom);
  kit.main.runUntilIdle();
  EXPECT_EQ(state->formatting().llmProviderStore().activeProvider(), formatting::LLMProvider::custom);
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::local);
  EXPECT_EQ(modeSources(),
            (std::vector<std::string>{"local own_provider_select", "local own_provider_select"}));

  const auto fill = [&](QLineEdit& field, const std::string& text) {
    field.setFocus();
    field.selectAll();  // typing replaces what the field holds
    QTest::keyClicks(&field, QString::fromStdString(text));
    QTest::keyClick(&field, Qt::Key_Return);
    kit.main.runUntilIdle();
  };
  fill(pane->modelField(), " house-model ");
  EXPECT_EQ(
      pane->setupNoticeText(),
      QStringLiteral("Dictations are not formatted until the provider is set up. Enter the provider's base "
                     "URL first."));
  // A server on this computer needs no key, and plain http to it needs no word.
  fill(pane->baseURLField(), "http://127.0.0.1:9/v1/");
  EXPECT_EQ(pane->apiKeyStatusText(), QStringLiteral("No key needed for a server on this computer"));
  EXPECT_TRUE(pane->setupNoticeText().isEmpty());
  EXPECT_TRUE(pane->plainHTTPWarningText().isEmpty());
  EXPECT_TRUE(pane->plainHTTPAllowedBox().isHidden());
  pane->testButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(pane->testResultText(), QStringLiteral("Answer: um so this is a quick test of my dictation"));

  // Another computer over plain http: warned before anything is sent, and a key is needed.
  fill(pane->baseURLField(), "http://gpu-box.example.test:9/v1");
  EXPECT_TRUE(pane->plainHTTPWarningText().contains(QStringLiteral("unencrypted")));
  EXPECT_FALSE(pane->plainHTTPAllowedBox().isHidden());
  EXPECT_FALSE(pane->plainHTTPAllowedBox().isChecked());
  EXPECT_EQ(
      pane->setupNoticeText(),
      QStringLiteral("Dictations are not formatted until the provider is set up. Save an API key first."));
  pane->testButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(pane->testResultText(), QStringLiteral("Save an API key first."));
  fill(pane->apiKeyField(), "sk-own-key");
  EXPECT_TRUE(pane->setupNoticeText().isEmpty());
  EXPECT_FALSE(state->formatting().llmProviderStore().activeProcessorConfig(10)->plainHTTPAllowed);
  pane->plainHTTPAllowedBox().click();
  kit.main.runUntilIdle();
  EXPECT_TRUE(pane->plainHTTPAllowedBox().isChecked());
  EXPECT_TRUE(state->formatting().llmProviderStore().activeProcessorConfig(10)->plainHTTPAllowed);
  fill(pane->baseURLField(), "http://127.0.0.1:9/v1/");

  EXPECT_TRUE(pane->apiKeyField().text().isEmpty()) << "the field forgets the key once saved";
  EXPECT_EQ(state->environment().credentialStore().load("llm_api_key_custom"),
            foundation::CredentialState::saved("sk-own-key"));
  EXPECT_TRUE(pane->apiKeyStatusText().startsWith(QStringLiteral("Key saved")));
  EXPECT_FALSE(pane->apiKeyStatusText().contains(QStringLiteral("sk-own-key")));
  const auto config = state->formatting().llmProviderStore().configs().at(formatting::LLMProvider::custom);
  EXPECT_EQ(config.baseURL, "http://127.0.0.1:9/v1");
  EXPECT_EQ(config.selectedModel, "house-model");
  const auto request = state->formatting().llmProviderStore().activeProcessorConfig(10);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->apiKey, "sk-own-key");

  pane->testButton().click();
  kit.main.runUntilIdle();
  EXPECT_EQ(pane->testResultText(), QStringLiteral("Answer: um so this is a quick test of my dictation"));
  QImage render(pane->size(), QImage::Format_ARGB32_Premultiplied);
  pane->render(&render);
  EXPECT_FALSE(testing::looksBlank(render));
  testing::saveRender(render, QStringLiteral("ai-formatting-own-provider"));

  // The answer is shown bounded and escaped, without the key: one character may carry any
  // number of marks, and a reply may hold a terminal's escapes.
  const auto repeated = [](std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  struct Case {
    std::string reply;
    std::string shown;
  };
  const Case cases[] = {
      {"Please send the report today.", "Answer: Please send the report today."},
      {"e" + repeated("\u0301", 100'000), "Answer: e" + repeated("\u0301", 148) + "..."},
      {"Done.\x1b[2J\x1b]0;owned\x07 \xc2\x9b"
       "31mred",
       "Answer: Done.\\x1b[2J\\x1b]0;owned\\x07 \\xc2\\x9b31mred"},
      {"Your key sk-own-key works.", "Answer: Your key <redacted> works."},
  };
  for (const Case& c : cases) {
    provider->reply = c.reply;
    pane->testButton().click();
    kit.main.runUntilIdle();
    EXPECT_EQ(pane->testResultText().toStdString(), c.shown);
  }

  pick(FormattingChoice::cloud);
  EXPECT_FALSE(pane->isOwnProviderCardShown());
  EXPECT_EQ(state->formatting().formattingMode().get(), backend::FormattingMode::cloud);
}

}  // namespace
}  // namespace tavrin::ui::settings
