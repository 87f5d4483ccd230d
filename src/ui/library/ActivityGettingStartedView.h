#pragma once
// What the activity page shows while the history is empty: "Things to try", three things the
// user can do from any application, each with an example and the shortcut that starts it
// (the command shortcut for the first two, the dictation shortcut for the third). It follows
// changes of either binding at once. Main thread only.

#include <QWidget>
#include <string_view>
#include <vector>

#include "runtime/Published.h"
#include "shortcuts/ShortcutBinding.h"
#include "ui/design/AppIcon.h"

namespace tavrin::ui::library {

enum class ActivityGettingStartedAction { understand, draft, dictate };

struct ActivityGettingStartedContent {
  design::AppIcon icon;
  std::string_view title;
  std::string_view example;
  // The dictation shortcut rather than the command shortcut.
  bool usesDictationShortcut;
};
const ActivityGettingStartedContent& gettingStartedContent(ActivityGettingStartedAction action);

// The key caps of one binding, each part of its display text in a small rounded cap.
class ShortcutKeyCaps : public QWidget {
 public:
  explicit ShortcutKeyCaps(const shortcuts::ShortcutBinding& binding, QWidget* parent = nullptr);
  void setBinding(const shortcuts::ShortcutBinding& binding);
  const std::vector<QString>& parts() const { return parts_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QString> parts_;
};

class ActivityGettingStartedView : public QWidget {
 public:
  ActivityGettingStartedView(runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut,
                             runtime::Published<shortcuts::ShortcutBinding>& commandShortcut,
                             QWidget* parent = nullptr);

  // The caps of each row, in the order of the actions.
  const std::vector<ShortcutKeyCaps*>& keyCaps() const { return caps_; }

 private:
  void refresh();

  runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut_;
  runtime::Published<shortcuts::ShortcutBinding>& commandShortcut_;
  std::vector<ShortcutKeyCaps*> caps_;
  runtime::Subscription dictationObserver_;
  runtime::Subscription commandObserver_;
};

}  // namespace tavrin::ui::library
