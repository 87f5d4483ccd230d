#include "ui/library/ActivityDetailSheet.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "ask/AskContentBlock.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"
#include "ui/design/ReaderWordMoves.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;

QWidget* detailBlock(const std::string& title, const std::vector<ActivityTextBlock>& text, int spacing) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("detailSection"));
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  layout->addWidget(
      new AppText(QString::fromStdString(title), 11, QFont::Medium, AppPalette::secondaryText(), 1, block));
  layout->addWidget(new SelectableText(text, block));
  return block;
}

QWidget* versionsBlock(const std::vector<tavrin::library::ActivityAskVersion>& versions) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("detailSection"));
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(
      new AppText(QStringLiteral("Versions"), 11, QFont::Medium, AppPalette::secondaryText(), 1, block));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    layout->addWidget(detailBlock("Version " + std::to_string(i + 1),
                                  activityRichText(versions[i].text, versions[i].kind), 6));
  }
  return block;
}

ActivityTextBlock::Style activityBlockStyle(const ask::AskContentBlock& block) {
  if (std::holds_alternative<ask::AskContentBlock::Heading>(block.value))
    return ActivityTextBlock::Style::heading;
  if (std::holds_alternative<ask::AskContentBlock::Code>(block.value)) return ActivityTextBlock::Style::code;
  if (std::holds_alternative<ask::AskContentBlock::BlockQuote>(block.value))
    return ActivityTextBlock::Style::quote;
  return ActivityTextBlock::Style::plain;
}

}  // namespace

SelectableText::SelectableText(const std::vector<ActivityTextBlock>& blocks, QWidget* parent)
    : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  setOpenLinks(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  design::moveByReaderWords(*this);
  document()->setDocumentMargin(0);
  QFont body = font();
  body.setPixelSize(13);
  setFont(body);
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, design::resolvedFor(*this, AppPalette::label()));
  setPalette(colors);
  QTextCursor cursor(document());
  const QTextCharFormat plain;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) cursor.insertText(QStringLiteral("\n\n"), plain);
    QTextCharFormat format;
    switch (blocks[i].style) {
      case ActivityTextBlock::Style::heading:
        format.setFontWeight(QFont::DemiBold);
        break;
      case ActivityTextBlock::Style::code:
        format.setFontFamilies({QStringLiteral("monospace")});
        format.setBackground(design::resolvedFor(*this, AppPalette::answerCodeBackground()));
        break;
      case ActivityTextBlock::Style::quote:
        format.setForeground(design::resolvedFor(*this, AppPalette::quoteText()));
        break;
      case ActivityTextBlock::Style::plain:
        break;
    }
    cursor.insertText(QString::fromStdString(blocks[i].text), format);
  }
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int SelectableText::heightForWidth(int width) const {
  QTextDocument* measured = document()->clone();
  measured->setTextWidth(width);
  const int height = static_cast<int>(std::ceil(measured->size().height()));
  delete measured;
  return height;
}

QSize SelectableText::sizeHint() const { return {400, heightForWidth(400)}; }

void SelectableText::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  updateGeometry();
}

std::vector<ActivityTextBlock> activityRichText(const std::string& text,
                                                std::optional<backend::TavrinAskDraftKind> kind) {
  if (kind != backend::TavrinAskDraftKind::answer) return {{text, ActivityTextBlock::Style::plain}};
  std::vector<ActivityTextBlock> blocks;
  for (const auto& block : ask::AskContentBlock::parse(text))
    blocks.push_back({ask::AskContentBlock::blockPlainText(block), activityBlockStyle(block)});
  return blocks;
}

ActivityDetailSheet::ActivityDetailSheet(TranscriptionEntry entry, const ActivityDateTexts& dates,
                                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), onDismiss_(onDismiss) {
  setFocusPolicy(Qt::StrongFocus);
  // Takes the keyboard focus once shown, so Escape reaches it.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* card = new design::AppCard(AppPalette::sheetBackground(), 20, AppPalette::sheetBorder(), this);
  card->setMaximumSize(620, 560);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* heading = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = new AppText(QString::fromStdString(entry_.displayTitle()), 15, QFont::DemiBold,
                            AppPalette::label(), 1, card);
  title->setObjectName(QStringLiteral("detailTitle"));
  auto* subtitle = new AppText(
      QString::fromStdString(activityDetailSubtitle(entry_, dates.relativeDateTimeText(entry_.timestamp))),
      11, QFont::Medium, AppPalette::secondaryText(), 1, card);
  subtitle->setObjectName(QStringLiteral("detailSubtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  heading->addLayout(titles, 1);
  heading->addWidget(new design::AppButton(QStringLiteral("Done"), design::AppButtonKind::outline,
                                           design::AppButtonSize::compact, std::nullopt, false, onDismiss,
                                           card));
  column->addLayout(heading);

  auto* scroll = new QScrollArea(card);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(16);
  for (const auto& section : activityDetailSections(entry_)) {
    if (section.kind == ActivityDetailSection::Kind::versions)
      sections->addWidget(versionsBlock(section.versions));
    else
      sections->addWidget(detailBlock(section.title, activityRichText(section.text, section.askKind), 8));
  }
  sections->addStretch(1);
  scroll->setWidget(body);
  // The scroll area fills what it holds unless told not to; the card shows through.
  body->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
}

void ActivityDetailSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
  event->accept();
  onDismiss_();
}

}  // namespace tavrin::ui::library
