#pragma once
// What the activity page shows while the history is empty: "Things to try", three things the
// user can do from any application, each with an example and the shortcut that starts it
// (the command shortcut for the first two, the dictation shortcut for the third). Without an
// account service Ask cannot run, so only the dictation row is shown. It follows changes of
// either binding at once. Main thread only.

#include <QWidget>
#include <string_view>
#include <vector>

#include "runtime/Published.h"
#include "shortcuts/ShortcutBinding.h"
#include "ui/design/AppIcon.h"
#include "ui/settings/KeyCapView.h"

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

class ActivityGettingStartedView : public QWidget {
 public:
  ActivityGettingStartedView(runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut,
                             runtime::Published<shortcuts::ShortcutBinding>& commandShortcut,
                             bool askAvailable = true, QWidget* parent = nullptr);

  // The rows shown, in order, and the caps of each row.
  const std::vector<ActivityGettingStartedAction>& actions() const { return actions_; }
  const std::vector<settings::ShortcutBindingKeyCapView*>& keyCaps() const { return caps_; }

 private:
  void refresh();

  runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut_;
  runtime::Published<shortcuts::ShortcutBinding>& commandShortcut_;
  std::vector<ActivityGettingStartedAction> actions_;
  std::vector<settings::ShortcutBindingKeyCapView*> caps_;
  runtime::Subscription dictationObserver_;
  runtime::Subscription commandObserver_;
  runtime::Subscription layoutObserver_;
};

}  // namespace tavrin::ui::library
