// The dashboard's fields as its pages hold them, over the app state of fakes, on Qt's offscreen
// platform: each saves what it shows, whoever put the text there. Text put in through the field's
// accessibility interface, as the bus hands a screen reader's, voice control's or an on-screen
// keyboard's call to it, or as the app's own dictation writes it, is what Save stores, alone and
// after typed text.
// The app state's headers first: they must not see Qt's keyword macros.
#include "app/AppStateTestKit.h"
#include "app/ask/AssistantInstructions.h"
#include "app/formatting/Formatting.h"

#include "ui/shell/DashboardContent.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>
#include <string>

#include "foundation/AccessibilityElement.h"
#include "library/CustomVocabulary.h"
#include "ui/ask/AskPane.h"
#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/AppButton.h"
#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/DictionaryPane.h"
#include "ui/library/SnippetEditorSheet.h"
#include "ui/library/SnippetsPane.h"
#include "ui/settings/AIFormattingPane.h"
#include "ui/settings/SettingsPane.h"
#include "ui/shell/QtAccessibilityElementFactory.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::shell {
namespace {

using dashboard::DashboardItem;
using tavrin::library::CustomVocabulary;

// How text reaches the field: an EditableText call of the accessibility bus, handed to the
// field's accessible element as the bridge hands it, or the app's own dictation, which writes
// the focused field's selected text.
enum class AccessibleEdit { insertText, setTextContents, deleteText, cutText, pasteText, ownDictation };

struct EditCase {
  QString typed;
  const char* call;
  AccessibleEdit edit;
  int start, end;  // the call's offsets
  QString text;    // inserted, set or pasted
  std::string stored;
};

constexpr std::int32_t kOwnProcess = 4242;

void editThroughAccessibility(QWidget& field, const EditCase& c) {
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&field);
  QAccessibleTextInterface& text = *element->textInterface();
  QAccessibleEditableTextInterface& editable = *element->editableTextInterface();
  switch (c.edit) {
    case AccessibleEdit::insertText:
      return editable.insertText(c.start, c.text);
    case AccessibleEdit::setTextContents:
      return editable.replaceText(0, text.characterCount(), c.text);
    case AccessibleEdit::deleteText:
      return editable.deleteText(c.start, c.end);
    case AccessibleEdit::cutText: {
      const QString cut = text.text(c.start, c.end);
      editable.deleteText(c.start, c.end);
      return QGuiApplication::clipboard()->setText(cut);
    }
    case AccessibleEdit::pasteText:
      QGuiApplication::clipboard()->setText(c.text);
      return editable.insertText(c.start, QGuiApplication::clipboard()->text());
    case AccessibleEdit::ownDictation:
      break;
  }
  QtAccessibilityElementFactory elements(
      nullptr, [] { return kOwnProcess; }, kOwnProcess);
  foundation::AXValue focused;
  ASSERT_EQ(elements.systemWide()->copyAttributeValue(foundation::kAXFocusedUIElementAttribute, focused),
            foundation::kAXErrorSuccess);
  ASSERT_EQ(std::get<foundation::AccessibilityElementPtr>(focused)->setAttributeValue(
                foundation::kAXSelectedTextAttribute, c.text.toStdString()),
            foundation::kAXErrorSuccess);
}

class DashboardContentTest : public ::testing::Test {
 protected:
  DashboardContentTest() {
    installDashboardPages(window, *state);
    window.resize(1000, 760);
    window.show();
    window.activateWindow();
    settle();
  }
  ~DashboardContentTest() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      kit.main.runUntilIdle();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
  template <class Page>
  Page& page(DashboardItem item) {
    window.show(item);
    settle();
    return *dynamic_cast<Page*>(window.page(item));
  }
  // The editor card that the page's add button opens, once a card that a refused Save left open
  // is dismissed.
  template <class Sheet, class Page>
  Sheet& newEditor(DashboardItem item) {
    if (window.modalLayer().hasCard()) window.modalLayer().requestDismissal();
    page<Page>(item).sectionBar().addButton().click();
    settle();
    return *dynamic_cast<Sheet*>(window.modalLayer().card());
  }
  void clickSave() {
    for (auto* button : window.modalLayer().card()->findChildren<QAbstractButton*>())
      if (button->text() == QStringLiteral("Save")) button->click();
    settle();
  }
  settings::AIFormattingPane& formattingPane() {
    return *dynamic_cast<settings::AIFormattingPane*>(
        page<settings::SettingsPane>(DashboardItem::settings).section(settings::SettingsSection::formatting));
  }
  // The formatting pane with a provider of the user's own chosen, whose address the user gives.
  settings::AIFormattingPane& ownProviderPane() {
    auto& pane = formattingPane();
    pane.controller().choose(settings::FormattingChoice::ownProvider);
    pane.controller().chooseOwnProvider(formatting::LLMProvider::custom);
    settle();
    return pane;
  }
  auto ownProviderConfig() const {
    return state->formatting().llmProviderStore().configs().at(formatting::LLMProvider::custom);
  }
  // The one word stored, or none.
  std::optional<library::DictionaryEntry> word() const {
    const auto words = CustomVocabulary::loadEntries(state->vocabularyContext(), state->diagnosticLog());
    if (words.size() != 1) return std::nullopt;
    return words[0];
  }
  // The one snippet stored, or none.
  std::optional<tavrin::library::Snippet> snippet() const {
    const auto snippets = state->snippetStore().snippets();
    if (snippets.size() != 1) return std::nullopt;
    return snippets[0];
  }

  QApplication& application = ui::testing::qtTestApplication();
  app::testing::AppStateKit kit{"dashboard-content"};
  std::shared_ptr<app::AppState> state = kit.make();
  dashboard::DashboardWindow window;
};

// A field of the dashboard: where it is, with what else its Save needs filled in by typing, how
// the user saves it, and what was stored.
struct FieldRow {
  const char* name;
  std::function<QWidget&()> open;
  std::function<void(QWidget&)> save;
  std::function<std::string()> stored;
};

// Replaces what the field holds by typing `typed`.
void typeOver(QWidget& field, const QString& typed) {
  field.setFocus();
  QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&field, Qt::Key_Delete);
  QTest::keyClicks(&field, typed);
}

TEST_F(DashboardContentTest, TextPutInThroughAccessibilityIsWhatSaveStores) {
  using library::DictionaryEntryEditorSheet;
  using library::DictionaryPane;
  using library::SnippetEditorSheet;
  using library::SnippetsPane;
  const auto newWord = [this]() -> DictionaryEntryEditorSheet& {
    CustomVocabulary::saveEntries({}, state->vocabularyContext());
    return newEditor<DictionaryEntryEditorSheet, DictionaryPane>(DashboardItem::dictionary);
  };
  const auto newSnippet = [this](bool withTrigger, bool withContent) -> SnippetEditorSheet& {
    state->snippetStore().setSnippets({});
    auto& sheet = newEditor<SnippetEditorSheet, SnippetsPane>(DashboardItem::snippets);
    if (withTrigger) typeOver(sheet.triggerField().field(), QStringLiteral("signature"));
    if (withContent) typeOver(sheet.contentView(), QStringLiteral("Kind regards"));
    return sheet;
  };
  const auto clickSave = [this](QWidget&) { this->clickSave(); };
  // A refresh of the pane, as any change of the app state brings, comes before the Return.
  const auto refreshThenReturn = [this](QWidget& field) {
    formattingPane().refresh();
    QTest::keyClick(&field, Qt::Key_Return);
    settle();
  };
  const FieldRow fields[] = {
      {"Add word: word or phrase", [&]() -> QWidget& { return newWord().termField().field(); }, clickSave,
       [this] { return word() ? word()->term : "(none)"; }},
      {"Add word: description",
       [&]() -> QWidget& {
         auto& sheet = newWord();
         typeOver(sheet.termField().field(), QStringLiteral("Tavrin"));
         return sheet.descriptionField().field();
       },
       clickSave, [this] { return word() ? word()->description.value_or("") : "(none)"; }},
      {"Snippet: trigger phrase",
       [&]() -> QWidget& { return newSnippet(false, true).triggerField().field(); }, clickSave,
       [this] { return snippet() ? snippet()->triggerPhrase : "(none)"; }},
      {"Snippet: aliases",
       [&]() -> QWidget& {
         auto& sheet = newSnippet(true, true);
         sheet.aliasesSwitch().click();
         return sheet.aliasesField().field();
       },
       clickSave,
       [this] { return snippet() && snippet()->aliases.size() == 1 ? snippet()->aliases[0] : "(none)"; }},
      {"Snippet: text to insert", [&]() -> QWidget& { return newSnippet(true, false).contentView(); },
       clickSave, [this] { return snippet() ? snippet()->content : "(none)"; }},
      {"Ask: instructions",
       [this]() -> QWidget& { return page<ask::AskPane>(DashboardItem::ask).editor().textView(); },
       [this](QWidget&) { settle(); },
       [this] { return state->assistantInstructions().assistantGlobalInstructions.get(); }},
      {"Own provider: base URL", [this]() -> QWidget& { return ownProviderPane().baseURLField(); },
       refreshThenReturn, [this] { return ownProviderConfig().baseURL; }},
      {"Own provider: model", [this]() -> QWidget& { return ownProviderPane().modelField(); },
       refreshThenReturn, [this] { return ownProviderConfig().selectedModel; }},
  };
  const QString hello = QStringLiteral("hello world");
  const QString zorblat = QStringLiteral("Zorblat ");
  const EditCase edits[] = {
      {"", "InsertText", AccessibleEdit::insertText, 0, 0, hello, "hello world"},
      {zorblat, "InsertText", AccessibleEdit::insertText, 8, 0, hello, "Zorblat hello world"},
      {zorblat, "SetTextContents", AccessibleEdit::setTextContents, 0, 0, hello, "hello world"},
      {"Zorblat hello", "DeleteText", AccessibleEdit::deleteText, 0, 8, "", "hello"},
      {"Zorblat hello", "CutText", AccessibleEdit::cutText, 0, 8, "", "hello"},
      {zorblat, "PasteText", AccessibleEdit::pasteText, 8, 0, hello, "Zorblat hello world"},
      {"", "the app's dictation", AccessibleEdit::ownDictation, 0, 0, hello, "hello world"},
      {zorblat, "the app's dictation", AccessibleEdit::ownDictation, 0, 0, hello, "Zorblat hello world"},
  };
  for (const FieldRow& row : fields)
    for (const EditCase& c : edits) {
      SCOPED_TRACE(std::string(row.name) + ": typed \"" + c.typed.toStdString() + "\", then " + c.call);
      QWidget& field = row.open();
      typeOver(field, c.typed);
      editThroughAccessibility(field, c);
      row.save(field);
      EXPECT_EQ(row.stored(), c.stored);
    }
}

}  // namespace
}  // namespace tavrin::ui::shell
