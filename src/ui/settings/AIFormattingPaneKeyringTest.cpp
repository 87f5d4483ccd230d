// A provider of the user's own, set up through the settings view on the private desktop's
// real keyring: the key lands in the keyring (as secret-tool sees it), the pane's test reaches
// a loopback provider over HTTP, and a dictation with AI formatting on is formatted by it.
#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/SoundServerTestKit.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "app/session/CaptureSessionTestKit.h"
#include "formatting/FormattingTestSupport.h"
#include "foundation/SystemCredentialStore.h"
#include "insertion/FakeTextPasting.h"
#include "testsupport/Command.h"
#include "testsupport/LoopbackHttpServer.h"
#include "ui/settings/AIFormattingPane.h"
#include "ui/settings/OwnProviderFields.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::settings {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKeyLookup =
    "secret-tool lookup service com.quorral.tavrin account llm_api_key_custom 2>/dev/null";

// Runs the kit's loop and Qt's events, virtual time following real time, until `done` holds.
bool pumpUntil(app::testing::AppStateKit& kit, const std::function<bool()>& done) {
  return app::testing::runMainUntil(
      kit,
      [&] {
        QCoreApplication::processEvents();
        return done();
      },
      20s);
}

TEST(AIFormattingPaneKeyringTest, AnOwnProviderSetUpInTheSettingsFormatsADictation) {
  if (!std::getenv("TAVRIN_SECRET_SERVICE") || !std::getenv("TAVRIN_DESKTOP")) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "CI must run this test on the desktop and keyring of its wrapper";
    GTEST_SKIP() << "needs the private desktop and keyring of scripts/with-desktop --keyring";
  }
  testsupport::runCommand("secret-tool clear service com.quorral.tavrin account llm_api_key_custom");
  ui::testing::qtTestApplication();
  testsupport::LoopbackHttpServer provider;
  provider.route("POST", "/v1/chat/completions",
                 testsupport::ScriptedResponse::ok(
                     formatting::testing::chatReply("Please send the report today, says my provider.")));

  app::testing::AppStateKit kit("own-provider-keyring");
  kit.useCredentialStore(std::make_shared<foundation::SystemCredentialStore>());
  kit.services.llmPostProcessor = nullptr;  // the app state's own, over HTTP
  kit.services.transcriber = kit.engine;
  kit.services.vadProcessor = kit.vad;
  auto paster = std::make_shared<insertion::testing::FakeTextPasting>();
  kit.services.paster = paster;
  // Filler words keep the dictation off the road that needs no model.
  kit.engine->answers.push_back(std::string("um please send the report today"));
  auto state = kit.make();
  auto pane = std::make_unique<AIFormattingPane>(*state);
  pane->resize(560, 520);
  pane->show();

  // The user's clicks and keys: the third segment, the provider, then each field.
  auto& choice = pane->choice();
  QTest::mouseClick(&choice, Qt::LeftButton, {}, QPoint(choice.width() * 5 / 6, choice.height() / 2));
  const auto choices = ownProviderChoices();
  const int custom = static_cast<int>(
      std::find(choices.begin(), choices.end(), formatting::LLMProvider::custom) - choices.begin());
  pane->providerBox().setCurrentIndex(custom);
  pane->providerBox().activated(custom);
  const auto fill = [&](QLineEdit& field, const std::string& text) {
    field.setFocus();
    QTest::keyClicks(&field, QString::fromStdString(text));
    QTest::keyClick(&field, Qt::Key_Return);
    kit.main.runUntilIdle();
  };
  fill(pane->baseURLField(), provider.url("/v1"));
  fill(pane->modelField(), "house-model");
  fill(pane->apiKeyField(), "sk-own-key");
  EXPECT_EQ(testsupport::runCommand(kKeyLookup).output, "sk-own-key");
  EXPECT_TRUE(pane->apiKeyStatusText().startsWith(QStringLiteral("Key saved")))
      << pane->apiKeyStatusText().toStdString();

  pane->testButton().click();
  ASSERT_TRUE(pumpUntil(kit, [&] { return pane->testResultText().startsWith(QStringLiteral("Answer")); }))
      << pane->testResultText().toStdString();
  EXPECT_EQ(pane->testResultText(),
            QStringLiteral("Answer: Please send the report today, says my provider."));

  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::transcribing);
  app::CaptureSessionTestKit::progress(state->captureSession()).captureEpoch = 3;
  std::vector<float> speech(40000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.1F * std::sin(static_cast<float>(i) * 0.05F);
  state->dictationPipeline().launchTranscriptionPipeline(
      {std::move(speech), std::nullopt, {}, 3, false, kit.main.clock().now()});
  ASSERT_TRUE(pumpUntil(kit, [&] { return !state->transcriptionHistory().entries().empty(); }));
  ASSERT_EQ(paster->pasted.size(), 1U);
  EXPECT_NE(paster->pasted[0].find("says my provider"), std::string::npos) << paster->pasted[0];
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 2U) << "the test and the dictation";
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-own-key");
  EXPECT_NE(requests[1].body.find("please send the report today"), std::string::npos);
  EXPECT_NE(requests[1].body.find("house-model"), std::string::npos);
  EXPECT_EQ(kit.records("llm.postprocess.success").size(), 1U);

  pane.reset();
  state.reset();
  kit.main.advance(10s);
  testsupport::runCommand("secret-tool clear service com.quorral.tavrin account llm_api_key_custom");
}

}  // namespace
}  // namespace tavrin::ui::settings
