#include "ui/library/ActivityRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "insertion/ClipboardManager.h"
#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;
using namespace std::chrono_literals;

constexpr auto kCopiedTickDuration = 1500ms;

std::pair<const design::AppColor*, double> rowToneColor(ActivityTextTone tone) {
  switch (tone) {
    case ActivityTextTone::emphasis:
      return {&AppPalette::emphasisText(), 1.0};
    case ActivityTextTone::body:
      return {&AppPalette::bodyText(), 1.0};
    case ActivityTextTone::failure:
      return {&AppPalette::failureText(), 1.0};
    case ActivityTextTone::muted:
      return {&AppPalette::bodyText(), 0.4};
  }
  return {&AppPalette::bodyText(), 1.0};
}

AppText* rowText(const std::string& text, int pixels, QFont::Weight weight, ActivityTextTone tone,
                 int lines) {
  const auto [color, opacity] = rowToneColor(tone);
  auto* label = new AppText(QString::fromStdString(text), pixels, weight, *color, lines);
  label->setColor(*color, opacity);
  return label;
}

QWidget* selectedTextPreview(const std::string& text) {
  auto* card = new design::AppCard(AppPalette::quoteBackground(), 8);
  card->setAccessibleName(QStringLiteral("Selected text"));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(10);
  auto* rule = new design::AppCard(AppPalette::quoteRule(), 0, std::nullopt, card);
  rule->setFixedWidth(1);
  layout->addWidget(rule);
  layout->addWidget(
      new AppText(QString::fromStdString(text), 12, QFont::Normal, AppPalette::quoteText(), 2, card), 1);
  return card;
}

}  // namespace

ActivityRow::ActivityRow(TranscriptionEntry entry, const ActivityRowServices& services,
                         std::function<void()> onDelete, std::function<void()> onTap, QWidget* parent)
    : HoverActionsRow(std::move(onTap), parent), entry_(std::move(entry)), services_(services) {
  setObjectName(QStringLiteral("activityRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(12);
  auto* time = new AppText(QString::fromStdString(services.dates.rowTimeText(entry_.timestamp)), 11,
                           QFont::Medium, AppPalette::secondaryText(), 1, this);
  time->setObjectName(QStringLiteral("activityTime"));
  time->setFixedWidth(80);
  layout->addWidget(time, 0, Qt::AlignTop);

  const auto preview = ActivityRowPreviewContent::of(entry_);
  auto* content = new QVBoxLayout;
  content->setSpacing(8);
  content->addWidget(makePreview(preview));
  if (preview.anyTruncated()) {
    auto* hint =
        new AppText(QStringLiteral("View full"), 11, QFont::Medium, AppPalette::secondaryText(), 1, this);
    hint->setObjectName(QStringLiteral("viewFull"));
    content->addWidget(hint);
  }
  content->addStretch(1);
  layout->addLayout(content, 1);

  auto* actions = new QWidget(this);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 8, 0);
  actionsLayout->setSpacing(4);
  if (const auto copyText = activityCopyText(entry_); copyText && services.pasteboard) {
    copy_ = new design::AppIconButton(
        design::AppIcon::copy, design::AppIconButtonKind::quiet, design::AppButtonSize::compact,
        QStringLiteral("Copy result"), QStringLiteral("Copy result"),
        [this, text = *copyText] { copyResult(text); }, actions);
    actionsLayout->addWidget(copy_);
  }
  delete_ = new design::AppIconButton(design::AppIcon::delete_, design::AppIconButtonKind::quiet,
                                      design::AppButtonSize::compact, QStringLiteral("Delete"),
                                      QStringLiteral("Delete entry"), std::move(onDelete), actions);
  actionsLayout->addWidget(delete_);
  layout->addWidget(actions, 0, Qt::AlignTop);
  setActions(actions);
}

ActivityRow::~ActivityRow() { *alive_ = false; }

QWidget* ActivityRow::makePreview(const ActivityRowPreviewContent& preview) {
  const auto tone = activityTextTone(entry_);
  auto* box = new QWidget(this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  if (preview.dictation) layout->addWidget(rowText(preview.dictation->text, 13, QFont::Medium, tone, 4));
  if (preview.selectedText) layout->addWidget(selectedTextPreview(preview.selectedText->text));
  if (preview.prompt) {
    layout->addWidget(new AppText(QString::fromStdString(preview.prompt->text), 13, QFont::Normal,
                                  AppPalette::emphasisText(), 2));
  }
  if (preview.result) {
    auto* card = new design::AppCard(AppPalette::activityInsetBackground(), 10);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->addWidget(rowText(preview.result->text, 13, QFont::Normal, tone, 6));
    layout->addWidget(card);
  }
  return box;
}

void ActivityRow::copyResult(const std::string& text) {
  services_.pasteboard->writeItems(
      {{{std::string(insertion::kPlainTextType), insertion::ClipboardBytes(text.begin(), text.end())}}});
  copied_ = true;
  if (copy_) copy_->setIconSource(design::AppIcon::tick);
  // Every copy schedules its own reset; an earlier one still ends the tick on time.
  services_.main.postAfter(kCopiedTickDuration, [this, alive = alive_] {
    if (!*alive) return;
    copied_ = false;
    if (copy_) copy_->setIconSource(design::AppIcon::copy);
  });
}

}  // namespace tavrin::ui::library
