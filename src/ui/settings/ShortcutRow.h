#pragma once
// One row of the shortcut settings: title and subtitle, the shortcut in force (or, while a
// capture runs, what has been captured so far) in a capture field, the edit button or the
// cancel and confirm buttons, and the blocking message when the shortcut cannot be used. It
// follows its capture session's changes and hands each button press to its owner; it never
// changes the session itself. Main thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/Subscription.h"
#include "ui/settings/ShortcutRowContent.h"

namespace tavrin::ui::design {
class AppIconButton;
class AppText;
}  // namespace tavrin::ui::design

namespace tavrin::ui::settings {

class ShortcutCaptureField;
class ShortcutRowMessage;

struct ShortcutRowActions {
  std::function<void()> onBeginCapture;
  std::function<void()> onConfirm;
  std::function<void()> onCancel;
};

class ShortcutRow : public QWidget {
 public:
  ShortcutRow(const QString& title, const QString& subtitle,
              std::shared_ptr<shortcuts::ShortcutCaptureSession> session,
              std::optional<shortcuts::ShortcutBinding> currentBinding, ShortcutRowActions actions,
              QWidget* parent = nullptr);

  void setCurrentBinding(std::optional<shortcuts::ShortcutBinding> binding);
  const QString& subtitle() const;
  void setSubtitle(const QString& subtitle);
  const ShortcutRowContent& content() const { return content_; }
  design::AppIconButton& editButton() const { return *edit_; }
  design::AppIconButton& cancelButton() const { return *cancel_; }
  design::AppIconButton& confirmButton() const { return *confirm_; }
  // Whether the message line is shown (hidden widgets report false before the row is shown).
  bool isMessageShown() const;

 private:
  void refresh();

  std::shared_ptr<shortcuts::ShortcutCaptureSession> session_;
  std::optional<shortcuts::ShortcutBinding> currentBinding_;
  ShortcutRowContent content_;
  design::AppText* subtitle_;
  ShortcutCaptureField* field_;
  design::AppIconButton* cancel_;
  design::AppIconButton* confirm_;
  design::AppIconButton* edit_;
  QWidget* messageLine_;
  ShortcutRowMessage* message_;
  std::vector<runtime::Subscription> observers_;
};

}  // namespace tavrin::ui::settings
