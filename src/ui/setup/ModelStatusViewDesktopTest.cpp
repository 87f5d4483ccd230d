// The speech and vocabulary models' failures where the user sets Tavrin up, as the screen shows
// them on the private desktop of scripts/with-desktop (no tray, no compositor): what went wrong
// must stand out from the window for a reader, in the light and the dark appearance.
#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/speech/SpeechModel.h"

#include <QApplication>
#include <QLabel>

#include "testsupport/PrivateDesktop.h"
#include "ui/setup/SpeechModelStatusView.h"
#include "ui/setup/VocabularyModelStatusView.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/ScreenContrast.h"

namespace tavrin::ui::setup {
namespace {

// The label of `view` that shows `text`.
const QLabel* labelShowing(const QWidget& view, const QString& text) {
  for (const auto* label : view.findChildren<QLabel*>())
    if (label->text() == text && label->isVisibleTo(&view)) return label;
  return nullptr;
}

TEST(ModelStatusViewDesktopTest, WhatFailedIsReadableInEitherAppearance) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ui::testing::inEachAppearance([](const std::string& name) {
    app::testing::AppStateKit kit("model-status-desktop");
    auto state = kit.make();
    SpeechModelStatusView view(state->speechModel(), SpeechModelStatusView::Where::settings);
    const std::string speechFailure =
        "Tavrin could not reach the speech-model host. The download failed: no host.";
    state->speechModel().modelWarmupStatus = app::ModelWarmupStatus{
        app::ModelWarmupStatus::Failed{app::ModelWarmupFailureReason::serviceUnavailable, speechFailure}};
    state->speechModel().vocabularyModelStatus = app::ModelWarmupStatus{app::ModelWarmupStatus::Failed{
        app::ModelWarmupFailureReason::unknown,
        "Tavrin could not finish preparing the vocabulary model. Retry to continue."}};
    kit.main.runUntilIdle();
    view.resize(600, 420);
    ASSERT_TRUE(ui::testing::showOnScreen(view));
    const QLabel* speech = labelShowing(view, QString::fromStdString(speechFailure));
    const QLabel* vocabulary = labelShowing(view, view.vocabulary().text());
    ASSERT_NE(speech, nullptr) << "the speech model's failure is not shown";
    ASSERT_NE(vocabulary, nullptr) << "the vocabulary model's failure is not shown";
    EXPECT_GE(ui::testing::contrastOnScreen(*speech, "speech-model-failure-" + name), 4.5);
    EXPECT_GE(ui::testing::contrastOnScreen(*vocabulary, "vocabulary-model-failure-" + name), 4.5);
    view.hide();
  });
}

}  // namespace
}  // namespace tavrin::ui::setup
