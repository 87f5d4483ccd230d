#include <gtest/gtest.h>

#include <cstdlib>

// Before the Qt headers, whose `emit` keyword would rewrite the log's member of that name.
#include "app/state/ModelWarmupStatus.h"
#include "ui/pill/PillPanelTestKit.h"
// clang-format off
#include <QKeyEvent>

#include "ui/pill/PillPaintKit.h"
// clang-format on
#include "ui/testing/ScanLineCount.h"
#include "ui/testing/TextLayoutCount.h"

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using DS = DisplayState;
using Notice = app::TransientPillState;
using app::State;

// The panel on the offscreen platform with the software scene graph, on virtual time.
class PillRenderTest : public testing::PillPanelTest {};

TEST_F(PillRenderTest, TheRestingPillSitsAtTheBottomCentre) {
  const QImage image = grab("resting");
  ASSERT_EQ(image.size(), QSize(494, 494));
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect(), QRect(221, 442, 52, 52));
  EXPECT_GT(alphaAt(image, 247, 468), 0.9);  // the surface, at 0.95
  EXPECT_EQ(alphaAt(image, 247, 300), 0);    // transparent canvas above
  EXPECT_EQ(alphaAt(image, 10, 480), 0);
  EXPECT_FALSE(ui::testing::looksBlank(image.copy(221, 442, 52, 52)));
  // Where nothing blends the canvas with the screen, the panel shows only the pill's pixels:
  // not its container's margin, nor its faint shadow.
  const QRegion outline = opaqueRegion(image);
  EXPECT_TRUE(outline.contains(QPoint(247, 468)));
  for (const QPoint beside : {QPoint(221, 442), QPoint(223, 444), QPoint(227, 448), QPoint(272, 493),
                              QPoint(247, 492), QPoint(247, 300)})
    EXPECT_FALSE(outline.contains(beside)) << beside.x() << "," << beside.y();
  EXPECT_TRUE(QRect(227, 448, 40, 40).contains(outline.boundingRect()));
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
  const QImage top = grab("error-card-capped");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect().height(), 494);
  // Scrolled far past its end, one step back up moves the text at once.
  const QPointF body(247, 200);
  const QRect message(20, 20, 454, 380);
  ASSERT_TRUE(window->sceneItem().scroll(body, QPoint(0, -120 * 100), Qt::NoModifier));
  const QImage end = grab("error-card-capped-end");
  EXPECT_NE(end.copy(message), top.copy(message));
  ASSERT_TRUE(window->sceneItem().scroll(body, QPoint(0, 120), Qt::NoModifier));
  EXPECT_NE(grab("error-card-capped-up").copy(message), end.copy(message));
  ASSERT_TRUE(window->sceneItem().scroll(body, QPoint(0, 120 * 100), Qt::NoModifier));
  EXPECT_EQ(grab("error-card-capped-top").copy(message), top.copy(message));
  // The buttons still sit at the card's bottom and act.
  window->sceneItem().click(QPointF(247 + 80, 494 - 6 - 2 - 10 - 14));
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"performPillErrorAction", "focusPillForCardTap"}));
}

// A card that leaves the keyboard where it was cannot receive Escape: its Dismiss shows no
// key chip (the chip's grey fill), and a click still dismisses it.
TEST_F(PillRenderTest, ACardWithoutTheKeyboardOffersNoKey) {
  const auto chipGreyPixels = [&](bool holdsKeyboard) {
    change([holdsKeyboard](PillInputs& inputs) {
      inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::tavrinAccountRequired,
                                                 "Ask needs an account service", "Name one.");
      inputs.pillErrorState->holdsKeyboard = holdsKeyboard;
    });
    const QImage image = grab(holdsKeyboard ? "error-card-keys" : "error-card-no-keys");
    const QRect card = window->sceneItem().drawnRegion().boundingRect();
    int count = 0;
    for (int y = card.bottom() - 40; y <= card.bottom(); ++y)
      for (int x = card.left(); x <= card.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.alpha() == 255 && std::abs(pixel.red() - 79) <= 1 && std::abs(pixel.green() - 79) <= 1 &&
            std::abs(pixel.blue() - 79) <= 1)
          ++count;
      }
    return count;
  };
  const int withKeyboard = chipGreyPixels(true);
  const int withoutKeyboard = chipGreyPixels(false);
  EXPECT_GT(withKeyboard, withoutKeyboard + 100) << withKeyboard << " against " << withoutKeyboard;
  app.actions_.calls.clear();
  window->sceneItem().click(QPointF(247, 494 - 6 - 2 - 10 - 14));
  ASSERT_FALSE(app.actions_.calls.empty());
  EXPECT_EQ(app.actions_.calls.front(), "dismissPillError");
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

// Without a compositor each paint also reads the pixels of a second paint for the window's
// outline. A streaming answer changes only the text on the card's opaque surface: its paints
// read no pixels again, and the outline is measured again once the card's shape changes.
TEST_F(PillRenderTest, AStreamingAnswerIsPaintedWithoutMeasuringTheOutlineAgain) {
  window->sceneItem().setMeasuresOutline(true);
  change(
      [](PillInputs& inputs) { inputs = withRenderAnswerCard(inputs, backend::TavrinAskDraftKind::answer); });
  grab("answer-outline");
  const auto before = ui::testing::scanLinesRead();
  for (int piece = 0; piece < 20; ++piece) {
    change([piece](PillInputs& inputs) {
      inputs.assistantTurnAnswerState->messages[0].assistantText +=
          "\n\n- more words " + std::to_string(piece);
    });
    grab("answer-outline-streamed");
  }
  EXPECT_EQ(ui::testing::scanLinesRead(), before) << "the streamed text read the canvas again";
  change([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState.reset();
    inputs.hasAssistantAnswer = false;
  });
  grab("answer-outline-gone");
  EXPECT_GT(ui::testing::scanLinesRead(), before) << "the card went, its outline stayed";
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

// A short answer whose text starts near the top of the body.
PillInputs withSelectableAnswerCard(PillInputs inputs, std::string assistantText) {
  ::tavrin::ask::AssistantTurnAnswerMessage message;
  message.id = "TURN-2";
  message.userText = "Summarise";
  message.kind = backend::TavrinAskDraftKind::answer;
  message.assistantText = std::move(assistantText);
  ::tavrin::ask::AssistantTurnAnswerState answer;
  answer.sessionID = "TURN-2";
  answer.messages = {message};
  inputs.assistantTurnAnswerState = answer;
  inputs.hasAssistantAnswer = true;
  return inputs;
}

class PillAnswerInputTest : public PillRenderTest {
 protected:
  // The canvas point at the character edge `offset` of the answer's text piece reading `text`.
  QPointF answerPoint(const QString& text, int offset) {
    const ask::AskContentView* content = window->sceneItem().answerContent();
    if (!content) return {};
    for (const auto& piece : content->pieces()) {
      if (!piece.layout || piece.layout->text() != text) continue;
      const QTextLine line = piece.layout->lineForTextPosition(offset);
      return window->sceneItem().answerContentOrigin() + piece.position +
             QPointF(line.cursorToX(offset), line.y() + line.height() / 2);
    }
    ADD_FAILURE() << "no answer text reads " << text.toStdString();
    return {};
  }
  // Events as the window system delivers them to the panel.
  void mouse(QEvent::Type type, const QPointF& point, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, point, window->mapToGlobal(point), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &event);
  }
  void dragAcross(const QPointF& from, const QPointF& to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(window.get(), &event);
  }
  void wheel(const QPointF& point, const QPoint& angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(point, window->mapToGlobal(point), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &event);
  }
  static int pixelsThatDiffer(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
  }
};

// A streamed answer's text is read only past what the card showed while its stream goes on,
// with nothing before compared again; a text set anew (the final answer, however it differs) is
// shown as it is.
TEST_F(PillAnswerInputTest, AStreamedAnswerIsReadOnlyPastWhatWasShownAndATextSetAnewReplacesIt) {
  std::string streamed = "Revenue grew. ";
  while (streamed.size() < 64 * 1024) streamed += "Costs fell in every region this quarter. ";
  const auto show = [&](const std::string& text, std::optional<std::uint64_t> stream) {
    change([&](PillInputs& inputs) {
      inputs = withSelectableAnswerCard(inputs, text);
      inputs.assistantTurnAnswerState->messages[0].assistantTextStream = stream;
    });
    grab("answer-streamed");
    const ask::AskContentView* content = window->sceneItem().answerContent();
    EXPECT_TRUE(content && content->text() == text);
    return content ? content->textWork() : 0;
  };
  const std::size_t shown = show(streamed, 7);
  const std::size_t grown = show(streamed + "Margins held.", 7);
  EXPECT_LT(grown - shown, 4096U) << "the text shown was read or compared again";
  const std::string final = "Revenue fell. " + streamed.substr(14) + "Margins held, said the report.";
  show(final, std::nullopt);
  const ask::AskContentView* content = window->sceneItem().answerContent();
  ASSERT_TRUE(content && !content->pieces().empty());
  EXPECT_TRUE(content->pieces().front().layout->text().startsWith(QStringLiteral("Revenue fell.")))
      << "what is drawn is not the text set anew";
}

// A closed card lets go of its answer's laid-out text with every layout it made (the view kept
// the last answer whole until the next one replaced it); its list streamed past item 1,000, where
// its number column widened and its rows were laid out again.
TEST_F(PillAnswerInputTest, AClosedCardLetsGoOfItsAnswersLayouts) {
  const std::size_t before = ui::testing::textLayoutsLive();
  const auto made = [&] { return static_cast<std::ptrdiff_t>(ui::testing::textLayoutsLive() - before); };
  std::string list;
  for (int i = 1; i <= 1010; ++i) list += std::to_string(i) + ". \u05d3\u05d5\u05d7\n";
  for (std::size_t end = 4096; end < list.size() + 4096; end += 4096) {
    change([&](PillInputs& inputs) {
      inputs = withSelectableAnswerCard(inputs, list.substr(0, std::min(end, list.size())));
      inputs.assistantTurnAnswerState->messages[0].assistantTextStream = 3;
    });
    grab("answer-long-list");
  }
  ASSERT_TRUE(window->sceneItem().answerContent());
  EXPECT_GT(made(), 1500) << "the list's rows were laid out";
  change([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState.reset();
    inputs.hasAssistantAnswer = false;
  });
  grab("answer-closed");
  EXPECT_FALSE(window->sceneItem().answerContent());
  EXPECT_LT(made(), 64) << "layouts the closed card kept";
}

TEST_F(PillAnswerInputTest, TheAnswerTextIsSelectedWithThePointerAndCopiedWithTheKeys) {
  const std::string text = "# Summary\n\nRevenue **grew** and costs *fell*.\n\n- one\n- two";
  change([&](PillInputs& inputs) { inputs = withSelectableAnswerCard(inputs, text); });
  const QImage plain = grab("answer-unselected");
  const QString paragraph = QStringLiteral("Revenue grew and costs fell.");
  dragAcross(answerPoint(QStringLiteral("Summary"), 0), answerPoint(paragraph, 7));
  EXPECT_EQ(window->sceneItem().selectedText(), QStringLiteral("Summary\n\nRevenue"));
  EXPECT_EQ(window->sceneItem().cursor().shape(), Qt::IBeamCursor);
  const QImage selected = grab("answer-selection");
  const QPointF heading = answerPoint(QStringLiteral("Summary"), 3);
  EXPECT_GT(pixelsThatDiffer(plain, selected, QRect(heading.toPoint() - QPoint(20, 6), QSize(40, 12))), 100)
      << "the selection is highlighted";
  EXPECT_EQ(pixelsThatDiffer(plain, selected, QRect(24, 440, 446, 50)), 0) << "the footer is unchanged";

  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_Return);
  key(Qt::Key_Return, Qt::NoModifier, true);  // held: acts once
  key(Qt::Key_Escape);
  EXPECT_EQ(app.actions_.calls,
            (std::vector<std::string>{"focusPillForCardTap", "copyTextToPasteboard(Summary\n\nRevenue)",
                                      "handleReviewKey(confirm)", "handleReviewKey(escape)"}));

  // A double-click takes a word; Ctrl+A everything, as the copy button's text reads.
  app.actions_.calls.clear();
  const QPointF word = answerPoint(paragraph, 9);
  mouse(QEvent::MouseButtonPress, word, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, word, Qt::NoButton);
  mouse(QEvent::MouseButtonPress, word, Qt::LeftButton);
  mouse(QEvent::MouseButtonDblClick, word, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, word, Qt::NoButton);
  EXPECT_EQ(window->sceneItem().selectedText(), QStringLiteral("grew"));
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window->sceneItem().selectedText().toStdString(),
            ::tavrin::ask::AskContentBlock::plainText(text, backend::TavrinAskDraftKind::answer));

  // A click elsewhere clears it, and a copy then copies nothing.
  mouse(QEvent::MouseButtonPress, QPointF(250, 44), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, QPointF(250, 44), Qt::NoButton);
  EXPECT_TRUE(window->sceneItem().selectedText().isEmpty());
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(app.actions_.calls, std::vector<std::string>(3, "focusPillForCardTap"))
      << "taps on the card, no copy";
  EXPECT_EQ(pixelsThatDiffer(plain, grab("answer-unselected"), QRect(0, 0, 494, 494)), 0);

  // New text (a streamed delta) drops a selection made on the old one.
  key(Qt::Key_A, Qt::ControlModifier);
  change([&](PillInputs& inputs) { inputs = withSelectableAnswerCard(inputs, text + " more"); });
  EXPECT_FALSE(window->sceneItem().answerInteraction().selection);
}

TEST_F(PillAnswerInputTest, ButtonsSegmentsAndCodeBoxesAnswerThePointer) {
  std::string request;
  for (int i = 0; i < 12; ++i)
    request += "Please also mention the figures of line " + std::to_string(i) + ". ";
  change([&](PillInputs& inputs) {
    inputs = withSelectableAnswerCard(
        inputs, "Read [the notes](https://example.com/notes) or [run](javascript:go()).\n\n```\n" +
                    std::string(160, 'x') + "\n```");
    inputs.assistantTurnAnswerState->messages[0].userText = request;
  });
  const QPointF away(250, 44);
  // Inside the footer's "Done" and "Insert".
  const QRect done(400, 460, 60, 18);
  const QRect insert(300, 460, 40, 18);
  mouse(QEvent::MouseMove, away, Qt::NoButton);
  const QImage rest = grab("answer-hover-none");
  mouse(QEvent::MouseMove, done.center(), Qt::NoButton);
  const QImage onDone = grab("answer-hover-done");
  EXPECT_GT(pixelsThatDiffer(rest, onDone, done), 50) << "the hovered button is tinted";
  EXPECT_EQ(pixelsThatDiffer(rest, onDone, insert), 0) << "its neighbour is not";
  EXPECT_EQ(window->sceneItem().cursor().shape(), Qt::PointingHandCursor);
  mouse(QEvent::MouseButtonPress, done.center(), Qt::LeftButton);
  EXPECT_GT(pixelsThatDiffer(onDone, grab("answer-pressed-done"), done), 50) << "pressed: darker and smaller";
  mouse(QEvent::MouseButtonRelease, away, Qt::NoButton);

  // The request's expander shows only while the pointer is over its segment.
  const QRect segment(30, 80, 430, 100);
  mouse(QEvent::MouseMove, segment.center(), Qt::NoButton);
  EXPECT_GT(pixelsThatDiffer(rest, grab("answer-hover-segment"), QRect(24, 70, 446, 120)), 8);

  // Links answer the pointer; only web and mail links open.
  grab("answer-links");
  const QString intro = QStringLiteral("Read the notes or run.");
  mouse(QEvent::MouseMove, answerPoint(intro, 6), Qt::NoButton);
  EXPECT_EQ(window->sceneItem().cursor().shape(), Qt::PointingHandCursor);
  mouse(QEvent::MouseMove, answerPoint(intro, 1), Qt::NoButton);
  EXPECT_EQ(window->sceneItem().cursor().shape(), Qt::IBeamCursor);
  app.actions_.calls.clear();
  for (const int offset : {6, 19}) {
    mouse(QEvent::MouseButtonPress, answerPoint(intro, offset), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, answerPoint(intro, offset), Qt::NoButton);
  }
  // A press that began elsewhere opens nothing.
  mouse(QEvent::MouseButtonPress, away, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, answerPoint(intro, 6), Qt::NoButton);
  EXPECT_EQ(app.actions_.calls,
            (std::vector<std::string>{"openLink(https://example.com/notes)", "focusPillForCardTap",
                                      "focusPillForCardTap", "focusPillForCardTap"}));

  // A sideways wheel (or Shift and the wheel) over the code box scrolls it, not the body.
  const QPointF code = answerPoint(QString(160, QLatin1Char('x')), 2);
  wheel(code, QPoint(-120, 0), Qt::NoModifier);
  wheel(code, QPoint(0, -120), Qt::ShiftModifier);
  const auto& scroll = window->sceneItem().answerInteraction().codeScroll;
  ASSERT_EQ(scroll.size(), 1U);
  EXPECT_EQ(scroll.begin()->second, 60);
  wheel(code, QPoint(0, 1200), Qt::ShiftModifier);
  EXPECT_EQ(scroll.begin()->second, 0) << "not before the line's start";
}

// A streaming answer keeps its newest line in view; scrolled up, the body stays where the user
// put it until they scroll back to the end.
TEST_F(PillAnswerInputTest, AStreamingAnswerKeepsItsNewestLineInView) {
  std::string text = "Here is the plan for the quarter.";
  change([&](PillInputs& inputs) { inputs = withSelectableAnswerCard(inputs, text); });
  int step = 0;
  const auto grow = [&](int paragraphs) {
    for (int i = 0; i < paragraphs; ++i)
      text += "\n\nStep " + std::to_string(++step) +
              ": check the warehouse totals against the quarterly figures, then note what changed.";
    change([&](PillInputs& inputs) { inputs.assistantTurnAnswerState->messages[0].assistantText = text; });
    return grab("answer-streaming");
  };
  // The body's bottom on the canvas: the card (470 high, in a container with a 6-point margin
  // at the canvas's bottom) begins with its 415-point body.
  constexpr double kBodyBottom = 494 - 470 - 12 + 6 + 415;
  const auto textBottom = [&] {
    return window->sceneItem().answerContentOrigin().y() + window->sceneItem().answerContent()->height();
  };
  for (int round = 0; round < 4; ++round) {
    grow(3);
    EXPECT_LE(textBottom(), kBodyBottom) << "the newest line is in view";
    if (window->sceneItem().answerScrollLimit() > 0) {
      EXPECT_GT(textBottom(), kBodyBottom - 80) << "the newest line sits at the bottom of the body";
    }
  }
  ASSERT_GT(window->sceneItem().answerScrollLimit(), 100);
  // Scrolled up to read: new text does not move the body.
  wheel(QPointF(247, 200), QPoint(0, 240), Qt::NoModifier);
  grab("answer-streaming-scrolled-up");
  const double origin = window->sceneItem().answerContentOrigin().y();
  grow(3);
  EXPECT_EQ(window->sceneItem().answerContentOrigin().y(), origin);
  EXPECT_GT(textBottom(), kBodyBottom + 100);
  // Back at the end, it follows again.
  wheel(QPointF(247, 200), QPoint(0, -120 * 100), Qt::NoModifier);
  grow(3);
  EXPECT_LE(textBottom(), kBodyBottom);
  // Another answer starts at its top.
  change([&](PillInputs& inputs) {
    inputs = withRenderAnswerCard(inputs, backend::TavrinAskDraftKind::answer);
  });
  grab("answer-other");
  EXPECT_GT(window->sceneItem().answerContentOrigin().y(), 70);
}

// The box around the bright pixels (the text's ink) of `image` within `area`; empty without any.
QRect inkBounds(const QImage& image, const QRect& area) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) > 120 && qAlpha(image.pixel(x, y)) > 200) ink |= QRect(x, y, 1, 1);
  return ink;
}

// The ink of `text` drawn on one line at `scale` of the row's font, as the row draws it.
QRect referenceInk(const QString& text, double scale) {
  QImage image(600, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(30, 30, 30));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.translate(10, 30);
  painter.scale(scale, scale);
  painter.setFont(pillFont(11, QFont::Medium));
  painter.setPen(whiteAt(0.9));
  painter.drawText(QPointF(0, 0), text);
  painter.end();
  return inkBounds(image, image.rect());
}

// The transcribing row's message: a little too long, it shrinks (to no less than 0.75) and is
// drawn whole at that size; far too long (a failure's reason), it wraps at its own size and the
// pill grows for it, never cut.
TEST_F(PillRenderTest, TheProgressTextShrinksBeforeItWrapsAndIsNeverCut) {
  struct Case {
    const char* name;
    const char* message;
    double lowest, highest;
    int lines;
  };
  const Case cases[] = {
      {"short", "Polishing", 1, 1, 1},
      {"shrunk", "Preparing speech engine", 0.75, 0.999, 1},
      {"wrapped",
       "Speech model setup failed. The download failed: the connection to the model host was reset. To set "
       "the "
       "model up by hand, place its files in /home/ada/.local/share/tavrin/models.",
       1, 1, 5},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const QString message = QString::fromUtf8(row.message);
    const double scale = row.lines > 1 ? 1 : PillPainter::statusMessageScale(message);
    EXPECT_GE(scale, row.lowest);
    EXPECT_LE(scale, row.highest);
    change([&](PillInputs& inputs) {
      inputs.state = State::transcribing;
      inputs.transcribingStatusMessage = row.message;
    });
    const QImage image = grab((std::string("transcribing-") + row.name).c_str());
    const QRect pill = window->sceneItem().drawnRegion().boundingRect();
    // Between the glyph and the spinner: x 181 to 315 of the canvas.
    const QRect ink = inkBounds(image, QRect(181, pill.top() + 6, 134, pill.height() - 12));
    ASSERT_FALSE(ink.isEmpty());
    const QRect full = referenceInk(message, 1);
    if (row.lines == 1) {
      EXPECT_EQ(pill.height(), 68) << "one line keeps the row's height";
      const QRect expected = referenceInk(message, scale);
      EXPECT_NEAR(ink.width(), expected.width(), 3) << "drawn whole, not elided";
      EXPECT_NEAR(ink.height(), expected.height(), 2) << "at its scale";
    } else {
      // Lines of full-size text (the first line's ink as tall as one line's), all inside the pill.
      const double lineHeight = QFontMetricsF(pillFont(11, QFont::Medium)).height();
      EXPECT_GE(ink.height(), (row.lines - 1) * lineHeight) << "every line drawn";
      EXPECT_GT(pill.height(), 68 + (row.lines - 2) * lineHeight) << "the pill grew for them";
      EXPECT_GE(ink.top(), pill.top() + 6);
      EXPECT_LE(ink.bottom(), pill.bottom() - 6);
      EXPECT_NEAR(inkBounds(image, QRect(181, ink.top(), 134, static_cast<int>(lineHeight) - 2)).height(),
                  full.height(), 3)
          << "the first line at the font's own size";
    }
  }
  // When the message is gone, the row is its own height again.
  change([](PillInputs& inputs) { inputs.transcribingStatusMessage.reset(); });
  grab("transcribing");
  EXPECT_EQ(window->sceneItem().drawnRegion().boundingRect().height(), 68);
}

// A failure's reason as the transcribing row shows it: a folder wider than the text column
// breaks inside the column; a reason of 37 lines fills the tallest pill between the row's
// paddings and scrolls to its last line; either is copied whole with the copy keys.
TEST_F(PillRenderTest, ALongFailureReasonStaysInItsColumnScrollsAndIsCopiedWhole) {
  std::string lines;
  for (int line = 1; line <= 37; ++line)
    lines += (line > 1 ? "\n" : "") + ("Step " + std::to_string(line) + " failed.");
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"folder",
       "Speech model setup failed. Place its files in /home/ada/" + std::string(60, 'x') + "/models."},
      {"lines", lines},
  };
  // Between the glyph and the spinner: x 181 to 315 of the canvas; the spinner from x 323.
  const QRect column(181, 0, 137, 494);
  const QRect besideColumn(318, 0, 4, 494);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    change([&](PillInputs& inputs) {
      inputs.state = State::transcribing;
      inputs.transcribingStatusMessage = row.message;
    });
    const QImage top = grab((std::string("transcribing-reason-") + row.name).c_str());
    const QRect pill = window->sceneItem().drawnRegion().boundingRect();
    const QRect ink = inkBounds(top, column);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(inkBounds(top, besideColumn).isEmpty()) << "text ran past the column's edge";
    // The surface is the drawn pill less its 6-point margin; the text keeps 6 more from its edges.
    EXPECT_GE(ink.top(), pill.top() + 12) << "cut by the pill's top";
    EXPECT_LE(ink.bottom(), pill.bottom() - 12) << "cut by the pill's bottom";
    const double lineHeight = QFontMetricsF(pillFont(11, QFont::Medium)).height();
    if (std::string(row.name) == "folder") {
      // The folder alone takes three lines or more of the column.
      EXPECT_GE(ink.height(), 4 * lineHeight);
      EXPECT_LT(pill.height(), 494);
    } else {
      EXPECT_EQ(pill.height(), 494) << "the tallest pill";
      EXPECT_LE(ink.top(), pill.top() + 18 + lineHeight) << "the first line shows at the top";
      // Scrolled to its end, the last lines show, still inside the paddings.
      ASSERT_TRUE(
          window->sceneItem().scroll(QPointF(247, pill.center().y()), QPoint(0, -120 * 100), Qt::NoModifier));
      const QImage end = grab("transcribing-reason-lines-end");
      const QRect endInk = inkBounds(end, column);
      EXPECT_NE(end.copy(pill), top.copy(pill)) << "it did not scroll";
      EXPECT_GE(endInk.top(), pill.top() + 12);
      EXPECT_LE(endInk.bottom(), pill.bottom() - 12);
      EXPECT_GE(endInk.bottom(), pill.bottom() - 18 - lineHeight) << "the last line shows at the bottom";
    }
    app.actions_.calls.clear();
    EXPECT_TRUE(window->sceneItem().keyPressed(QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier)));
    EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"copyTextToPasteboard(" + row.message + ")"}));
  }
}

// A recording that waits for the speech model's download shows how far it got: the line puts
// the percentage first and fits the pill whole, never cut before the number.
TEST_F(PillRenderTest, TheDownloadsPercentageIsAlwaysSeenWhileARecordingWaits) {
  for (const double fraction : {0.0, 0.62, 1.0}) {
    app::ModelWarmupProgress progress;
    progress.fractionCompleted = fraction;
    const auto text = app::speechModelDownloadPillText(progress);
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.starts_with(*progress.percentText()));
    EXPECT_GT(PillPainter::statusMessageScale(QString::fromStdString(text)), 0.75) << "not cut";
    change([&text](PillInputs& inputs) {
      inputs.state = State::transcribing;
      inputs.transcribingStatusMessage = text;
    });
    const QImage image = grab(fraction == 0.62 ? "transcribing-download" : "transcribing-download-edge");
    EXPECT_FALSE(ui::testing::looksBlank(image.copy(129, 426, 236, 68)));
  }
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
