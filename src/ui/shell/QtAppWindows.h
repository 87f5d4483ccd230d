#pragma once
// The app state's windows on Qt: the set-up windows (onboarding 600 x 560, quick start
// 560 x 560, access set-up 560 x 500; each says, above its content, changes a full or read-only
// disk did not take), the dashboard (made on first use, with every area's
// pages), the pill panel through the factory the pill's area registers, the appearance and
// the file manager (asked over D-Bus to show the file, else opened on its folder). Attach the app state
// before the first window. Main thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::app {
class AppState;
}
namespace tavrin::platform::dbus {
class FileManagerReveal;
}
namespace tavrin::ui::design {
class ApplicationAppearance;
}
namespace tavrin::ui::dashboard {
class DashboardWindow;
}

namespace tavrin::ui::shell {

class QtAppWindows final : public app::AppWindows {
 public:
  using PillWindowFactory = std::function<std::shared_ptr<app::PillWindow>(
      app::AppState&, std::function<void()> onReviewRequested)>;

  // `appearance` may be null (tests).
  explicit QtAppWindows(design::ApplicationAppearance* appearance);
  ~QtAppWindows() override;

  void attach(std::weak_ptr<app::AppState> appState);
  void setPillWindowFactory(PillWindowFactory factory) { pillWindowFactory_ = std::move(factory); }
  // The main window, made with its pages on first use; null without an app state.
  dashboard::DashboardWindow* dashboard();

  bool hasSetupWindow() const override;
  std::shared_ptr<app::SetupWindow> presentSetupWindow(app::SetupWindowKind kind,
                                                       std::function<void()> onWillClose) override;
  void applyAppearance(std::optional<app::ThemePreference> explicitAppearance) override;
  void openDashboard() override;
  // Tavrin started again while it runs: every window that shows comes back to the front, a
  // minimised one restored, with a set-up window still open in front of the others. The dashboard
  // comes back closed too (where no tray runs, it is the only way back to the app), but not
  // while the onboarding window shows.
  void showForAnotherLaunch();
  void openSettings(app::AISettingsFocusTarget focus) override;
  void revealFile(const std::filesystem::path& file) override;
  std::shared_ptr<app::PillWindow> makePillWindow(
      std::function<void()> onReviewInteractionRequested) override;

 private:
  QWidget* makeSetupContent(app::SetupWindowKind kind, app::AppState& appState);

  design::ApplicationAppearance* appearance_;
  std::weak_ptr<app::AppState> appState_;
  PillWindowFactory pillWindowFactory_;
  std::unique_ptr<dashboard::DashboardWindow> dashboard_;
  std::weak_ptr<app::SetupWindow> setupWindow_;
  // Made on the first reveal, with its own session-bus connection.
  std::unique_ptr<platform::dbus::FileManagerReveal> reveal_;
};

}  // namespace tavrin::ui::shell
