#include <gtest/gtest.h>

// Before the Qt headers, whose `emit` keyword would rewrite the log's member of that name.
#include "ui/pill/PillTestKit.h"
// clang-format off
#include <QPainter>
#include <QSGRendererInterface>

#include "ui/pill/FloatingPillWindow.h"
// clang-format on
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using DS = DisplayState;
using Notice = app::TransientPillState;
using app::State;

// The panel on the offscreen platform with the software scene graph, on virtual time.
class PillRenderTest : public ::testing::Test {
 protected:
  PillRenderTest() {
    ui::testing::qtTestApplication();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    app.change([](PillInputs& inputs) {
      inputs.state = State::ready;
      inputs.shortcutDisplayText = "Right Ctrl";
    });
    main.runUntilIdle();
    window = std::make_unique<FloatingPillWindow>(model);
    window->show();
    settle();
  }

  template <class Change>
  void change(Change&& edit) {
    app.change(std::forward<Change>(edit));
    settle();
  }
  void settle() {
    main.advance(2s);
    QCoreApplication::processEvents();
  }
  // The item's own paint on a transparent canvas (the software scene graph's grab has no
  // alpha channel), kept under the build folder.
  QImage grab(const char* name) {
    QImage image(494, 494, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window->sceneItem().paint(&painter);
    painter.end();
    ui::testing::saveRender(image, QString("pill-") + name);
    return image;
  }
  static double alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) / 255.0; }

  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  testing::FakePillAppState app{main};
  PillModel model{main, testing::makePillTestLog(journal, main.clock()), app};
  std::unique_ptr<FloatingPillWindow> window;
};

TEST_F(PillRenderTest, TheRestingPillSitsAtTheBottomCentre) {
  const QImage image = grab("resting");
  ASSERT_EQ(image.size(), QSize(494, 494));
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect(), QRect(221, 442, 52, 52));
  EXPECT_GT(alphaAt(image, 247, 468), 0.9);  // the surface, at 0.95
  EXPECT_EQ(alphaAt(image, 247, 300), 0);    // transparent canvas above
  EXPECT_EQ(alphaAt(image, 10, 480), 0);
  EXPECT_FALSE(ui::testing::looksBlank(image.copy(221, 442, 52, 52)));
  // The window itself draws through the scene graph.
  EXPECT_FALSE(ui::testing::looksBlank(window->grabWindow().copy(221, 442, 52, 52)));
}

TEST_F(PillRenderTest, TheCaptureBarWithAndWithoutPreview) {
  change([](PillInputs& inputs) {
    inputs.state = State::recording;
    inputs.isPTTRecording = true;
  });
  app.setLevel(0.6F);
  settle();
  grab("recording");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect(), QRect(129, 426, 236, 68));
  change([](PillInputs& inputs) {
    inputs.liveTranscriptPreview = "Dear team, the numbers for the quarter are in";
  });
  const QImage image = grab("recording-preview");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect(), QRect(129, 376, 236, 118));
  EXPECT_GT(alphaAt(image, 247, 400), 0.9);  // the preview panel above the bar
}

TEST_F(PillRenderTest, TheErrorCardMeasuresItselfAndCapsALongBody) {
  change([](PillInputs& inputs) {
    inputs.pillErrorState =
        app::makePillError(app::PillErrorState::Kind::insertionFailed, "Couldn\u2019t insert the text",
                           "The text is on the clipboard.", app::PillErrorAction::retryTranscription);
  });
  ASSERT_EQ(model.view().renderedState, DS::pillError);
  ASSERT_TRUE(model.view().pillErrorMeasuredHeight);
  const double measured = *model.view().pillErrorMeasuredHeight;
  EXPECT_LT(measured, 178);
  EXPECT_EQ(measured, std::ceil(PillPainter::errorCardHeight(*model.inputs().pillErrorState)));
  grab("error-card");
  const QRect card = window->sceneItem().drawnRegion().boundingRect();
  EXPECT_EQ(card.width(), 332);
  EXPECT_EQ(card.height(), static_cast<int>(measured) + 12);

  change([](PillInputs& inputs) {
    std::string body;
    for (int i = 0; i < 80; ++i) body += "The provider answered with an error. ";
    inputs.pillErrorState->body = body;
  });
  grab("error-card-capped");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect().height(), 494);
  // The buttons still sit at the card's bottom and act.
  window->sceneItem().click(QPointF(247 + 80, 494 - 6 - 2 - 10 - 14));
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"performPillErrorAction", "focusPillForCardTap"}));
}

TEST_F(PillRenderTest, CalloutsAndTheirButtons) {
  change([](PillInputs& inputs) { inputs.transientFeedback = Notice(app::PermissionWarning::both); });
  const QImage permission = grab("permission-callout");
  const QRect drawn = window->sceneItem().drawnRegion().boundingRect();
  EXPECT_EQ(drawn.width(), 220);
  EXPECT_EQ(drawn.bottom(), 493);  // the callout replaces the pill
  // The first primary button is the microphone's.
  const double firstButtonY = drawn.top() + 14 + 16 + 8 + 20;
  bool clicked = false;
  for (int y = static_cast<int>(firstButtonY); y < drawn.bottom() && !clicked; y += 2) {
    app.actions_.calls.clear();
    window->sceneItem().click(QPointF(247, y));
    clicked = !app.actions_.calls.empty();
  }
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"allowMicrophoneAccess"}));

  change([](PillInputs& inputs) {
    inputs.transientFeedback = Notice(Notice::SilenceWarning{"USB Mic"});
    inputs.state = State::recording;
  });
  grab("silence-callout");
  EXPECT_LT(window->sceneItem().drawnRegion().boundingRect().top(), 426);  // a card above the bar

  change([](PillInputs& inputs) {
    inputs = PillInputs{};
    inputs.state = State::ready;
    inputs.shortcutDisplayText = "Right Ctrl";
  });
  model.setHovering(true);
  settle();
  grab("hold-hint");
  EXPECT_LT(window->sceneItem().drawnRegion().boundingRect().top(), 442);
}

TEST_F(PillRenderTest, AHoveredHandsFreeRecordingOffersCancelAndStop) {
  change([](PillInputs& inputs) { inputs.state = State::recording; });
  window->sceneItem().click(QPointF(331, 460));
  EXPECT_TRUE(app.actions_.calls.empty());  // not hovered: no controls
  model.setHovering(true);
  settle();
  grab("recording-hovered");
  window->sceneItem().click(QPointF(331, 460));
  window->sceneItem().click(QPointF(163, 460));
  EXPECT_EQ(app.actions_.calls,
            (std::vector<std::string>{"stopRecordingAndTranscribe", "dismissPillErrorOrCancel"}));
}

// An answer with every block kind, a selection, a note and the screen notice.
PillInputs withRenderAnswerCard(PillInputs inputs, backend::TavrinAskDraftKind kind) {
  ::tavrin::ask::AssistantTurnAnswerMessage message;
  message.id = "TURN-1";
  message.userText = "Summarise this for the team";
  message.selectedText = "The quarterly numbers are in. Revenue grew and costs fell.";
  message.assistantNote = "Written from the selection only.";
  message.missingScreenContext = true;
  message.kind = kind;
  message.assistantText =
      "# Summary\n\nRevenue **grew** and costs *fell*; see `report.xlsx`.\n\n9. first\n10. second\n11. "
      "third\n\n"
      "- a point\n- another\n\n> a quoted line\n\n```\nlet total = revenue - costs; // a long line that does "
      "not "
      "wrap inside the box at all\n```\n\n---\n\nThe end.";
  ::tavrin::ask::AssistantTurnAnswerState answer;
  answer.sessionID = "TURN-1";
  answer.messages = {message};
  inputs.assistantTurnAnswerState = answer;
  inputs.hasAssistantAnswer = true;
  inputs.commandShortcutDisplayText = "Right Alt";
  return inputs;
}

TEST_F(PillRenderTest, TheAnswerCardDrawsItsBlocksAndItsFootersAct) {
  change(
      [](PillInputs& inputs) { inputs = withRenderAnswerCard(inputs, backend::TavrinAskDraftKind::answer); });
  ASSERT_EQ(model.view().renderedState, DS::assistantTurnAnswer);
  const QImage answer = grab("answer-card");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect(), QRect(6, 12, 482, 482));
  EXPECT_FALSE(ui::testing::looksBlank(answer.copy(24, 70, 446, 300)));
  // The footer's trailing "Done", then copy, then the close button of the header.
  window->sceneItem().click(QPointF(460, 464));
  window->sceneItem().click(QPointF(456, 44));
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"dismissAssistantAnswer", "focusPillForCardTap",
                                                          "dismissAssistantAnswer", "focusPillForCardTap"}));
  // The body scrolls: a long answer has more below its frame.
  EXPECT_GT(window->sceneItem().answerScrollLimit(), 0);

  app.actions_.calls.clear();
  change([](PillInputs& inputs) {
    inputs = withRenderAnswerCard(inputs, backend::TavrinAskDraftKind::draft);
    ::tavrin::ask::AssistantTurnFollowUpState followUp;
    followUp.inputMode = ::tavrin::ask::AssistantTurnFollowUpInputMode::clickToSubmit;
    inputs.assistantTurnFollowUpState = followUp;
  });
  grab("answer-follow-up");
  window->sceneItem().click(QPointF(452, 460));
  window->sceneItem().click(QPointF(42, 460));
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"stopRecordingFromPill", "focusPillForCardTap",
                                                          "cancelRecordingFromPill", "focusPillForCardTap"}));

  app.actions_.calls.clear();
  change([](PillInputs& inputs) {
    inputs.assistantTurnFollowUpState->phase = ::tavrin::ask::AssistantTurnFollowUpPhase::responding;
    inputs.assistantTurnAnswerState->messages[0].assistantText = " ";
  });
  const QImage loading = grab("answer-loading");
  EXPECT_FALSE(ui::testing::looksBlank(loading.copy(24, 300, 446, 100)));
  window->sceneItem().click(QPointF(452, 460));
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"focusPillForCardTap"}))
      << "no buttons while responding";

  app.actions_.calls.clear();
  change([](PillInputs& inputs) {
    inputs.assistantTurnFollowUpState.reset();
    inputs.assistantTurnAnswerState->messages[0].assistantText = "Dear Sam,\n\nthanks.";
  });
  grab("answer-draft");
  window->sceneItem().click(QPointF(440, 464));  // the draft footer's "Insert"
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"confirmAskDraft(TURN-1,Dear Sam,\n\nthanks.)",
                                                          "focusPillForCardTap"}));
}

TEST_F(PillRenderTest, ThePreviewMeasuresItsLines) {
  EXPECT_EQ(PillPainter::measurePreview(" \n ").lines, 1);
  EXPECT_EQ(PillPainter::measurePreview(" \n ").height, 0);
  EXPECT_EQ(PillPainter::measurePreview("Hello").lines, 1);
  const auto two = PillPainter::measurePreview("Dear team, the numbers for the quarter are in");
  EXPECT_EQ(two.lines, 2);
  const auto four = PillPainter::measurePreview(
      "Dear team, the numbers for the quarter are in and they look better than we hoped for, so thank "
      "you all for the long evenings");
  EXPECT_GE(four.lines, 3);
  EXPECT_GT(four.height, two.height);
}

TEST_F(PillRenderTest, StatusRowsActOnTap) {
  change([](PillInputs& inputs) { inputs.state = State::modelLoadFailed; });
  grab("model-failed");
  window->sceneItem().click(QPointF(160, 466));  // the empty middle of the row
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"retryModelWarmup(pill_retry,false)"}));
}

}  // namespace
}  // namespace tavrin::ui::pill
