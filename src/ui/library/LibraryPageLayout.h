#pragma once
// The frame the library pages share: a scroll area without scroll indicators holding a
// column (spacing 32, 24 pixels at the sides, 20 below) that opens with the page header
// (20 above it), the section bar of a list card ("Saved snippets 3 ... Add snippet..."),
// and emptying a layout whose widgets may be running the click that emptied it.
// Main thread only.

#include <QBoxLayout>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/design/AppButton.h"
#include "ui/design/AppText.h"

namespace tavrin::ui::library {

// Fills `page` with the scroll area and header; returns the column to add sections to.
QVBoxLayout* makeLibraryPage(QWidget& page, const QString& title);

class LibrarySectionBar : public QWidget {
 public:
  LibrarySectionBar(const QString& title, const QString& buttonTitle, std::function<void()> onAdd,
                    QWidget* parent = nullptr);

  // None hides the count; `showsButton` hides or shows the add button.
  void update(std::optional<int> count, bool showsButton);
  const design::AppText& countText() const { return *count_; }
  design::AppButton& addButton() const { return *add_; }

 private:
  design::AppText* count_;
  design::AppButton* add_;
};

// The section bar above a list card (spacing 8); the card's rows go into `rows`.
struct LibraryListSection {
  QWidget* section;
  LibrarySectionBar* bar;
  QWidget* card;
  QVBoxLayout* rows;
};
LibraryListSection makeLibraryListSection(const QString& title, const QString& buttonTitle,
                                          std::function<void()> onAdd);

// A divider inset by `inset` pixels on both sides.
QWidget* makeInsetDivider(int inset);

// Removes every item of `layout`; widgets are hidden now and deleted on a later loop turn.
void clearLayoutLater(QLayout& layout);

}  // namespace tavrin::ui::library
