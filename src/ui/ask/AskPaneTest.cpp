#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AssistantInstructions.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMimeData>

#include "ui/ask/AskPane.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::ask {
namespace {

using app::testing::AppStateKit;

struct AskPaneLocale {
  AskPaneLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Pastes `text` at the caret as the user would.
void pasteIntoInstructionView(AssistantInstructionTextView& view, const QString& text, bool rich = false) {
  auto* data = new QMimeData;
  data->setText(text);
  if (rich) data->setHtml(QStringLiteral("<b style='color:red'>") + text + QStringLiteral("</b>"));
  QApplication::clipboard()->setMimeData(data);
  view.paste();
}

TEST(AssistantInstructionEditorTest, PlaceholderCounterAndTheEditLimit) {
  testing::qtTestApplication();
  AskPaneLocale locale;
  AssistantInstructionEditor editor(QStringLiteral("Help"), QStringLiteral("Example"), {}, 8000);
  std::vector<QString> written;
  editor.onTextChanged([&](const QString& text) { written.push_back(text); });
  EXPECT_TRUE(editor.isPlaceholderShown());
  EXPECT_EQ(editor.counterText(), QStringLiteral("0/8,000"));
  EXPECT_EQ(editor.placeholderText(), QStringLiteral("Example"));

  editor.textView().insertPlainText(QStringLiteral(" "));
  EXPECT_FALSE(editor.isPlaceholderShown());
  EXPECT_EQ(editor.counterText(), QStringLiteral("1/8,000"));

  // 9,000 characters pasted: the first 8,000 stay, the caret at the cut end.
  editor.textView().selectAll();
  pasteIntoInstructionView(editor.textView(), QString(9000, QLatin1Char('a')));
  EXPECT_EQ(editor.textView().toPlainText(), QString(8000, QLatin1Char('a')));
  EXPECT_EQ(editor.textView().textCursor().position(), 8000);
  EXPECT_EQ(written.back(), QString(8000, QLatin1Char('a')));
  EXPECT_EQ(editor.counterText(), QStringLiteral("8000/8,000"));

  // Characters, not UTF-16 units: 8,000 family emoji fit; the caret is clamped in UTF-16 units.
  const QString family =
      QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  QString emoji;
  for (int i = 0; i < 8001; ++i) emoji += family;
  editor.textView().selectAll();
  pasteIntoInstructionView(editor.textView(), emoji);
  EXPECT_EQ(characterCount(editor.textView().toPlainText()), 8000);
  EXPECT_EQ(editor.textView().textCursor().position(), 8000 * family.size());

  // The host's text is shown in full, and reported to nobody.
  const auto reports = written.size();
  editor.setText(QString(8100, QLatin1Char('b')));
  EXPECT_EQ(editor.textView().toPlainText().size(), 8100);
  EXPECT_EQ(written.size(), reports);

  // Pasted styling does not survive.
  editor.setText({});
  pasteIntoInstructionView(editor.textView(), QStringLiteral("plain"), true);
  EXPECT_EQ(editor.textView().toPlainText(), QStringLiteral("plain"));
  EXPECT_EQ(written.back(), QStringLiteral("plain"));
  EXPECT_TRUE(editor.textView().isUndoRedoEnabled());
}

// The cut of an edit that goes past the limit is part of that edit: one undo takes back both,
// as it takes back any paste, and the text before the edit is there again.
TEST(AssistantInstructionEditorTest, OneUndoTakesBackAnEditCutAtTheLimit) {
  testing::qtTestApplication();
  AssistantInstructionTextView view(QStringLiteral("Reply briefly."), 16);
  view.selectAll();
  pasteIntoInstructionView(view, QString(9000, QLatin1Char('a')));
  ASSERT_EQ(view.toPlainText(), QString(8000, QLatin1Char('a')));
  view.undo();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("Reply briefly."));
  view.redo();
  EXPECT_EQ(view.toPlainText(), QString(8000, QLatin1Char('a')));
}

struct AskPaneFixture : ::testing::Test {
  AskPaneFixture() {
    testing::qtTestApplication();
    state = kit.make();
  }
  std::unique_ptr<AskPane> makePane() {
    auto pane = std::make_unique<AskPane>(
        *state, [this](app::AISettingsFocusTarget target) { opened.push_back(target); });
    pane->resize(640, 900);
    return pane;
  }
  AskPaneLocale locale;
  AppStateKit kit;
  std::shared_ptr<app::AppState> state;
  std::vector<app::AISettingsFocusTarget> opened;
};

TEST_F(AskPaneFixture, TheBannerSaysWhyAskCannotRunWhileItIsOn) {
  auto pane = makePane();
  // No backend in this build.
  EXPECT_TRUE(pane->askSwitch().isChecked());
  EXPECT_TRUE(pane->isBannerShown());
  EXPECT_EQ(pane->bannerReason(), QStringLiteral("Tavrin Cloud is unavailable in this build."));
  static_cast<QAbstractButton*>(pane->openAccountButton())->click();
  EXPECT_EQ(opened, std::vector<app::AISettingsFocusTarget>{app::AISettingsFocusTarget::account});

  const_cast<QCheckBox&>(pane->askSwitch()).click();
  kit.main.runUntilIdle();
  EXPECT_FALSE(state->ask().commandModeEnabled().get());
  EXPECT_FALSE(pane->isBannerShown());

  state->setAskEnabled(true);
  kit.main.runUntilIdle();
  EXPECT_TRUE(pane->askSwitch().isChecked());
  EXPECT_TRUE(pane->isBannerShown());
  QImage render(pane->size(), QImage::Format_ARGB32_Premultiplied);
  pane->render(&render);
  EXPECT_FALSE(testing::looksBlank(render));
  testing::saveRender(render, QStringLiteral("ask-pane"));
}

TEST_F(AskPaneFixture, ReasonTexts) {
  using Reason = app::CommandModeBlockReason;
  EXPECT_EQ(AskPane::reasonText(Reason::signedOut),
            QStringLiteral("Sign in to your Tavrin account to use Ask."));
  EXPECT_EQ(AskPane::reasonText(Reason::offline), QStringLiteral("Ask needs a live internet connection."));
  EXPECT_EQ(AskPane::reasonText(Reason::sessionRefreshNeeded),
            QStringLiteral("Reconnect your Tavrin account to keep using Ask."));
  EXPECT_TRUE(AskPane::reasonText(Reason::none).isEmpty());
}

TEST_F(AskPaneFixture, EachScopeEditsItsOwnInstruction) {
  state->assistantInstructions().applyLoadedAssistantInstructions("Be brief",
                                                                  app::AssistantInstructionSlot::messaging);
  auto pane = makePane();
  EXPECT_EQ(pane->selectedScope(), AskPane::StyleInstructionScope::global);
  EXPECT_EQ(pane->editor().descriptionText(),
            QStringLiteral("Tavrin follows these rules whenever it writes for you."));
  pane->editor().textView().insertPlainText(QStringLiteral("Short sentences"));
  EXPECT_EQ(state->assistantInstructions().assistantGlobalInstructions.get(), "Short sentences");

  pane->selectScope(AskPane::StyleInstructionScope::email);
  EXPECT_EQ(pane->editor().placeholderText(),
            QString::fromUtf8("Keep emails brief. Sign off with \u201CBest, Brell.\u201D"));
  EXPECT_TRUE(pane->editor().isPlaceholderShown());
  pasteIntoInstructionView(pane->editor().textView(), QString(9000, QLatin1Char('e')));
  EXPECT_EQ(state->assistantInstructions().assistantEmailInstructions.get(), std::string(8000, 'e'));

  pane->selectScope(AskPane::StyleInstructionScope::messages);
  EXPECT_EQ(pane->editor().textView().toPlainText(), QStringLiteral("Be brief"));
  EXPECT_EQ(state->assistantInstructions().assistantGlobalInstructions.get(), "Short sentences");
  EXPECT_EQ(state->assistantInstructions().assistantInstructionSaveTasks().size(), 2U);

  // A load while the page is open shows the new text.
  state->assistantInstructions().applyLoadedAssistantInstructions("Loaded",
                                                                  app::AssistantInstructionSlot::messaging);
  kit.main.runUntilIdle();
  EXPECT_EQ(pane->editor().textView().toPlainText(), QStringLiteral("Loaded"));
  // The debounced saves end (without a backend, in a logged failure).
  kit.main.advance(std::chrono::seconds(1));
  EXPECT_EQ(kit.records("assistant.instructions.save_failed").size(), 2U);
}

}  // namespace
}  // namespace tavrin::ui::ask
