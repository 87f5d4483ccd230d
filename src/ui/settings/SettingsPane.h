#pragma once
// The settings page of the dashboard: a scrolling column of titled sections in a fixed
// order, each made by the area that owns it (shortcuts, microphone, account, formatting,
// ...). A section may be added before or after the pane shows; adding one where a section
// exists replaces it. Opened with a focus, the pane scrolls the section of that focus into
// view. Main thread only.

#include <QScrollArea>
#include <array>
#include <functional>
#include <optional>

#include "app/state/AppStateEnums.h"
#include "ui/dashboard/DashboardWindow.h"

class QLabel;
class QVBoxLayout;

namespace tavrin::ui::settings {

// The sections, in the order the pane shows them.
enum class SettingsSection { account, shortcuts, microphone, speechModel, general, formatting, diagnostics };
inline constexpr std::array kSettingsSections = {SettingsSection::account,    SettingsSection::shortcuts,
                                                 SettingsSection::microphone, SettingsSection::speechModel,
                                                 SettingsSection::general,    SettingsSection::formatting,
                                                 SettingsSection::diagnostics};

class SettingsPane : public QScrollArea, public dashboard::DashboardPageFocus {
 public:
  // Makes the section's content; the pane owns what it returns.
  using SectionFactory = std::function<QWidget*()>;

  explicit SettingsPane(QWidget* parent = nullptr);

  void addSection(SettingsSection section, const QString& title, const SectionFactory& factory);
  // The content of `section`, or null when none was added.
  QWidget* section(SettingsSection section) const;
  // The titled block around the section's content, or null.
  QWidget* sectionBlock(SettingsSection section) const;

  // Scrolls the section that holds `target` into view.
  void focus(app::AISettingsFocusTarget target) override;
  std::optional<app::AISettingsFocusTarget> focusTarget() const { return focusTarget_; }
  static SettingsSection sectionFor(app::AISettingsFocusTarget target);

 private:
  struct Entry {
    QWidget* block = nullptr;
    QWidget* content = nullptr;
  };
  // Where the block of `section` goes in the column: after every earlier section present.
  int columnIndexFor(SettingsSection section) const;

  std::array<Entry, kSettingsSections.size()> entries_;
  QVBoxLayout* column_;
  std::optional<app::AISettingsFocusTarget> focusTarget_;
};

}  // namespace tavrin::ui::settings
