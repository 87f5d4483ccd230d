// The pill as a screen reader meets it, on the offscreen platform: its window says what the pill
// shows, and the parts of its cards are elements with their spoken labels in reading order; the
// answer is read through its text, every button is pressed as a click presses it, and no index,
// offset or point a caller sends gets more than an empty answer. What the bus hears of changes
// is shown on the desktop (FloatingPillWindowTest).
#include <algorithm>
#include <climits>

#include "ui/pill/PillPanelTestKit.h"
// clang-format off
#include <QAccessible>

#include "ui/pill/PillAccessibility.h"
// clang-format on

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using backend::TavrinAskDraftKind;
using FollowUpPhase = ::tavrin::ask::AssistantTurnFollowUpPhase;
using FollowUpInput = ::tavrin::ask::AssistantTurnFollowUpInputMode;

// The Ask card of one exchange about "Make it polite"; `full` adds a selection, a note and the
// notice that the screen was not seen.
PillInputs withAccessibleAnswer(PillInputs inputs, TavrinAskDraftKind kind, std::string text, bool full) {
  ::tavrin::ask::AssistantTurnAnswerMessage message;
  message.id = "TURN-1";
  message.userText = "Make it polite";
  message.kind = kind;
  message.assistantText = std::move(text);
  if (full) {
    message.selectedText = "send it now";
    message.assistantNote = "Written from the selection only.";
    message.missingScreenContext = true;
  }
  ::tavrin::ask::AssistantTurnAnswerState answer;
  answer.sessionID = "TURN-1";
  answer.title = "Ask";
  answer.messages = {message};
  inputs.assistantTurnAnswerState = answer;
  inputs.assistantTurnFollowUpState.reset();
  inputs.hasAssistantAnswer = true;
  inputs.commandShortcutDisplayText = "Right Alt";
  return inputs;
}

::tavrin::ask::AssistantTurnFollowUpState accessibleFollowUp(FollowUpPhase phase, FollowUpInput mode) {
  ::tavrin::ask::AssistantTurnFollowUpState followUp;
  followUp.phase = phase;
  followUp.inputMode = mode;
  return followUp;
}

constexpr const char* kAccessibleAnswer = "**Paris** is the capital of *France*.";
const QString kAccessibleAnswerText = QStringLiteral("Paris is the capital of France.");

using PillElementList = std::vector<std::pair<QAccessible::Role, QString>>;

class PillAccessibilityTest : public testing::PillPanelTest {
 protected:
  // Changes what the pill shows, paints it and lets its elements follow.
  template <class Change>
  void show(Change&& edit) {
    change(std::forward<Change>(edit));
    follow();
  }
  void follow() {
    grab("accessible");
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  }

  QAccessibleInterface* pill() { return QAccessible::queryAccessibleInterface(window.get()); }
  PillElementList elements() {
    PillElementList found;
    for (int i = 0; i < pill()->childCount(); ++i)
      found.emplace_back(pill()->child(i)->role(), pill()->child(i)->text(QAccessible::Name));
    return found;
  }
  QAccessibleInterface* element(const QString& name) {
    for (int i = 0; i < pill()->childCount(); ++i)
      if (pill()->child(i)->text(QAccessible::Name) == name) return pill()->child(i);
    ADD_FAILURE() << "no element " << name.toStdString();
    return nullptr;
  }
  QAccessibleInterface* answer() {
    for (int i = 0; i < pill()->childCount(); ++i)
      if (pill()->child(i)->role() == QAccessible::Paragraph) return pill()->child(i);
    ADD_FAILURE() << "no answer";
    return nullptr;
  }
  void press(const QString& name) {
    QAccessibleInterface* pressed = element(name);
    ASSERT_TRUE(pressed && pressed->actionInterface()) << name.toStdString();
    EXPECT_EQ(pressed->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    pressed->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
};

TEST_F(PillAccessibilityTest, TheCardsPartsAreElementsWithTheirSpokenLabelsInReadingOrder) {
  const auto button = QAccessible::Button;
  const auto text = QAccessible::StaticText;
  const auto paragraph = QAccessible::Paragraph;
  const QString notice = QString::fromUtf8("Can\u2019t see your screen");
  struct Case {
    const char* name;
    std::function<void(PillInputs&)> edit;
    PillElementList expected;
  };
  const Case cases[] = {
      {"an answer about a selection, with a note, written without the screen",
       [](PillInputs& inputs) {
         inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, true);
       },
       {{button, "Close Ask draft"},
        {text, "Selected text"},
        {text, "Ask instruction"},
        {text, notice},
        {button, "Enable screen access"},
        {text, "Ask note: Written from the selection only."},
        {paragraph, ""},
        {button, "Ask follow-up"},
        {button, "Copy"},
        {button, "Insert"},
        {button, "Done"}}},
      {"the newer of two exchanges",
       [](PillInputs& inputs) {
         inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::draft, "Could you send it?", false);
         auto second = inputs.assistantTurnAnswerState->messages[0];
         second.id = "TURN-2";
         inputs.assistantTurnAnswerState->messages.push_back(second);
       },
       {{button, "Previous"},
        {button, "Close Ask draft"},
        {text, "Ask instruction"},
        {paragraph, ""},
        {button, "Rewrite with voice"},
        {button, "Copy"},
        {button, "Insert"}}},
      {"a rewrite listened to until the user submits it",
       [](PillInputs& inputs) {
         inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::draft, "Could you send it?", false);
         inputs.assistantTurnFollowUpState =
             accessibleFollowUp(FollowUpPhase::listening, FollowUpInput::clickToSubmit);
       },
       {{button, "Close Ask draft"},
        {text, "Ask instruction"},
        {paragraph, ""},
        {button, "Cancel rewrite"},
        {text, "Listening"},
        {button, "Submit rewrite"}}},
      {"the answer being written",
       [](PillInputs& inputs) {
         inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, " ", false);
         inputs.assistantTurnFollowUpState =
             accessibleFollowUp(FollowUpPhase::responding, FollowUpInput::pushToTalk);
       },
       {{button, "Close Ask draft"}, {text, "Ask instruction"}, {text, "Generating Ask draft"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.edit);
    EXPECT_EQ(elements(), c.expected);
  }
  // Help texts that say more than a label are their descriptions.
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, true);
  });
  for (const auto& [name, description] : std::vector<std::pair<QString, QString>>{
           {"Close Ask draft", "Close"},
           {"Ask follow-up", "Ask follow-up with voice"},
           {"Insert", "Insert the answer at the cursor"},
           {"Selected text", "send it now"},
           {notice, "This answer was written without seeing the current app."}}) {
    QAccessibleInterface* described = element(name);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->text(QAccessible::Description), description) << name.toStdString();
  }
}

// A screen reader reads the answer as Copy copies it, and any offset, range or index it sends
// is answered within the text: in part, or empty.
TEST_F(PillAccessibilityTest, TheAnswerIsReadThroughItsTextWithinItsBounds) {
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, false);
  });
  QAccessibleInterface* read = answer();
  ASSERT_TRUE(read);
  QAccessibleTextInterface* text = read->textInterface();
  ASSERT_TRUE(text);
  EXPECT_FALSE(read->editableTextInterface());
  EXPECT_TRUE(read->state().readOnly);
  const int count = static_cast<int>(kAccessibleAnswerText.size());
  EXPECT_EQ(text->characterCount(), count);
  const QString whole =
      QString::fromStdString(answerCopyText(model.inputs().assistantTurnAnswerState, 0).value());
  EXPECT_EQ(whole, kAccessibleAnswerText);
  struct Range {
    int start, end;
    QString expected;
  };
  const Range ranges[] = {{0, -1, whole},          {0, count, whole},         {0, count + 1, whole},
                          {-1, INT_MAX, whole},    {INT_MIN, INT_MAX, whole}, {6, 13, "is the "},
                          {count - 1, count, "."}, {count, count + 1, ""},    {13, 6, ""},
                          {INT_MAX, 0, ""},        {INT_MAX, INT_MIN, ""},    {INT_MIN, 5, "Paris"}};
  for (const Range& range : ranges)
    EXPECT_EQ(text->text(range.start, range.end), range.expected) << range.start << ".." << range.end;
  // Every boundary kind, at and past the text's ends: what comes back lies within the text.
  const int offsets[] = {INT_MIN, -2, -1, 0, 1, count - 1, count, count + 1, INT_MAX};
  for (const auto boundary :
       {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
        QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary})
    for (const int offset : offsets) {
      int start = 0;
      int end = 0;
      for (const QString& piece : {text->textAtOffset(offset, boundary, &start, &end),
                                   text->textBeforeOffset(offset, boundary, &start, &end),
                                   text->textAfterOffset(offset, boundary, &start, &end)}) {
        EXPECT_TRUE(whole.contains(piece)) << offset;
        EXPECT_GE(start, -1);
        EXPECT_LE(end, count);
      }
    }
  // The pieces a screen reader moves by.
  struct Piece {
    int offset;
    QAccessible::TextBoundaryType boundary;
    QString before, at, after;
  };
  const Piece pieces[] = {
      {0, QAccessible::WordBoundary, "", "Paris ", "is "},
      {9, QAccessible::WordBoundary, "is ", "the ", "capital "},
      {count, QAccessible::WordBoundary, "France.", "France.", ""},
      {0, QAccessible::CharBoundary, "", "P", "a"},
      {count, QAccessible::CharBoundary, ".", "", ""},
      {count - 1, QAccessible::SentenceBoundary, "", whole, ""},
      {count, QAccessible::SentenceBoundary, whole, whole, ""},
      {-1, QAccessible::LineBoundary, whole, whole, ""},
      {3, QAccessible::NoBoundary, "", whole, ""},
  };
  for (const Piece& piece : pieces) {
    int start = 0;
    int end = 0;
    EXPECT_EQ(text->textBeforeOffset(piece.offset, piece.boundary, &start, &end), piece.before)
        << piece.offset;
    EXPECT_EQ(text->textAtOffset(piece.offset, piece.boundary, &start, &end), piece.at) << piece.offset;
    if (!piece.at.isEmpty()) {
      EXPECT_EQ(text->text(start, end), piece.at) << piece.offset;
    }
    EXPECT_EQ(text->textAfterOffset(piece.offset, piece.boundary, &start, &end), piece.after) << piece.offset;
  }
  for (const int index : {INT_MIN, -1, 0, 1, INT_MAX}) {
    int start = -7;
    int end = -7;
    text->selection(index, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 0));
    text->attributes(index, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, count));
    EXPECT_TRUE(text->characterRect(index).isEmpty());
    text->setSelection(index, index, index);
    text->addSelection(index, INT_MAX);
    text->removeSelection(index);
    text->setCursorPosition(index);
    text->scrollToSubstring(index, INT_MAX);
  }
  EXPECT_EQ(text->selectionCount(), 0);
  EXPECT_EQ(text->offsetAtPoint(QPoint(INT_MAX, INT_MIN)), -1);
  EXPECT_EQ(text->text(0, -1), whole) << "nothing above changed the text";
}

// Pressing an element through its action does what a click on it does: the app state's
// operation, and the card's tap that gives it the keyboard.
TEST_F(PillAccessibilityTest, EveryButtonIsPressedAsAClickPressesIt) {
  const std::string copied = "copyTextToPasteboard(" + kAccessibleAnswerText.toStdString() + ")";
  struct Case {
    const char* button;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"Close Ask draft", {"dismissAssistantAnswer", "focusPillForCardTap"}},
      {"Done", {"dismissAssistantAnswer", "focusPillForCardTap"}},
      {"Insert", {std::string("confirmAskDraft(TURN-1,") + kAccessibleAnswer + ")", "focusPillForCardTap"}},
      {"Ask follow-up", {"handleAskRewriteClick", "focusPillForCardTap"}},
      {"Enable screen access", {"showSetupWindow", "focusPillForCardTap"}},
      {"Copy", {copied, "focusPillForCardTap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    show([](PillInputs& inputs) {
      inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, true);
    });
    app.actions_.calls.clear();
    press(c.button);
    EXPECT_EQ(app.actions_.calls, c.calls);
  }
  // The copy button says so, for 1.4 s.
  follow();
  EXPECT_TRUE(element("Copied"));
  main.advance(1400ms);
  follow();
  EXPECT_TRUE(element("Copy"));

  // The follow-up's buttons, and a long selection that expands and collapses.
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::draft, "Could you send it?", true);
    inputs.assistantTurnAnswerState->messages[0].selectedText = std::string(2000, 'x');
    inputs.assistantTurnFollowUpState =
        accessibleFollowUp(FollowUpPhase::listening, FollowUpInput::clickToSubmit);
  });
  app.actions_.calls.clear();
  press("Cancel rewrite");
  press("Submit rewrite");
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"cancelRecordingFromPill", "focusPillForCardTap",
                                                          "stopRecordingFromPill", "focusPillForCardTap"}));
  ASSERT_TRUE(element("Selected text"));
  EXPECT_TRUE(element("Selected text")->state().expandable);
  EXPECT_TRUE(element("Selected text")->state().collapsed);
  press("Selected text");
  settle();
  follow();
  EXPECT_TRUE(element("Selected text")->state().expanded);
  // A text that is only read offers nothing to press.
  EXPECT_FALSE(element("Listening")->actionInterface());
}

// Indices past the ends, points off the pill and elements that have gone answer nothing.
TEST_F(PillAccessibilityTest, IndicesPointsAndGoneElementsOutsideThePillAnswerNothing) {
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, false);
  });
  const int count = pill()->childCount();
  ASSERT_GT(count, 0);
  for (const int index : {INT_MIN, -1, count, count + 1, INT_MAX})
    EXPECT_FALSE(pill()->child(index)) << index;
  EXPECT_EQ(pill()->indexOfChild(nullptr), -1);
  EXPECT_EQ(pill()->indexOfChild(pill()), -1);
  for (int i = 0; i < count; ++i) {
    QAccessibleInterface* child = pill()->child(i);
    EXPECT_EQ(pill()->indexOfChild(child), i);
    EXPECT_EQ(child->parent(), pill());
    EXPECT_EQ(child->childCount(), 0);
    for (const int index : {INT_MIN, -1, 0, INT_MAX}) EXPECT_FALSE(child->child(index));
    EXPECT_EQ(child->indexOfChild(pill()), -1);
    EXPECT_FALSE(child->childAt(INT_MIN, INT_MAX));
    EXPECT_TRUE(pill()->rect().contains(child->rect())) << child->text(QAccessible::Name).toStdString();
    if (child->actionInterface()) child->actionInterface()->doAction(QStringLiteral("Explode"));
  }
  EXPECT_TRUE(app.actions_.calls.empty()) << "an unknown action did something";
  for (const QPoint point : {QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX), QPoint(-1, -1)})
    EXPECT_FALSE(pill()->childAt(point.x(), point.y()));
  QAccessibleInterface* close = element("Close Ask draft");
  ASSERT_TRUE(close);
  EXPECT_EQ(pill()->childAt(close->rect().center().x(), close->rect().center().y()), close);

  // The card goes: its elements with it, and their identities answer no more.
  const QAccessible::Id closeID = QAccessible::uniqueId(close);
  show([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState.reset();
    inputs.hasAssistantAnswer = false;
  });
  EXPECT_FALSE(QAccessible::accessibleInterface(closeID));
  EXPECT_TRUE(elements().empty());
  // A hidden pill has none.
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, false);
  });
  ASSERT_FALSE(elements().empty());
  window->hide();
  follow();
  EXPECT_TRUE(elements().empty());
  EXPECT_TRUE(pill()->state().invisible);
}

// An answer still streaming in is busy, and read as far as it came.
TEST_F(PillAccessibilityTest, AnAnswerStillComingIsBusyAndReadAsFarAsItCame) {
  show([](PillInputs& inputs) {
    inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, "", false);
    inputs.assistantTurnFollowUpState =
        accessibleFollowUp(FollowUpPhase::responding, FollowUpInput::pushToTalk);
  });
  EXPECT_TRUE(element("Generating Ask draft"));
  EXPECT_EQ(pill()->text(QAccessible::Description), QStringLiteral("Generating Ask draft"));
  show([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState->messages[0].assistantText = "**Paris** is";
  });
  ASSERT_TRUE(answer());
  EXPECT_TRUE(answer()->state().busy);
  EXPECT_EQ(answer()->textInterface()->text(0, -1), QStringLiteral("Paris is"));
  EXPECT_EQ(pill()->text(QAccessible::Description), QString());
  show([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState->messages[0].assistantText = kAccessibleAnswer;
    inputs.assistantTurnFollowUpState.reset();
  });
  ASSERT_TRUE(answer());
  EXPECT_FALSE(answer()->state().busy);
  EXPECT_EQ(answer()->textInterface()->text(0, -1), kAccessibleAnswerText);
}

// The window says what the pill shows: what a capture is doing and for what, a card's title.
TEST_F(PillAccessibilityTest, ThePillsWindowSaysWhatThePillShows) {
  struct Case {
    const char* name;
    std::function<void(PillInputs&)> edit;
    QString spokenName, spokenDescription;
  };
  const Case cases[] = {
      {"at rest", [](PillInputs&) {}, "Tavrin", ""},
      {"a dictation held",
       [](PillInputs& inputs) {
         inputs.state = ::tavrin::app::State::recording;
         inputs.isPTTRecording = true;
       },
       "Recording", ""},
      {"an Ask held",
       [](PillInputs& inputs) {
         inputs.state = ::tavrin::app::State::recording;
         inputs.isPTTRecording = true;
         inputs.isCommandModeRecording = true;
       },
       "Recording", "Ask"},
      {"a transcription", [](PillInputs& inputs) { inputs.state = ::tavrin::app::State::transcribing; },
       "Transcribing", ""},
      {"a transcription with its progress",
       [](PillInputs& inputs) {
         inputs.state = ::tavrin::app::State::transcribing;
         inputs.transcribingStatusMessage = "Polishing";
       },
       "Polishing", ""},
      {"an answer",
       [](PillInputs& inputs) {
         inputs = withAccessibleAnswer(inputs, TavrinAskDraftKind::answer, kAccessibleAnswer, false);
       },
       "Ask", ""},
      {"an error",
       [](PillInputs& inputs) {
         inputs.pillErrorState =
             ::tavrin::app::makePillError(::tavrin::app::PillErrorState::Kind::insertionFailed,
                                          "Couldn\u2019t insert", "The text is on the clipboard.");
       },
       QString::fromUtf8("Couldn\u2019t insert"), "The text is on the clipboard."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From rest, as each capture begins.
    show([](PillInputs& inputs) {
      inputs = PillInputs{};
      inputs.state = ::tavrin::app::State::ready;
    });
    show(c.edit);
    EXPECT_EQ(pill()->role(), QAccessible::Window);
    EXPECT_EQ(pill()->text(QAccessible::Name), c.spokenName);
    EXPECT_EQ(pill()->text(QAccessible::Description), c.spokenDescription);
  }
}

}  // namespace
}  // namespace tavrin::ui::pill
