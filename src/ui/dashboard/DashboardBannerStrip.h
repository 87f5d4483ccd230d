#pragma once
// The dashboard's strip of notices above its pages: one card per banner the app state calls
// for (DashboardBanners), each with its text and its action's button, remade whenever an input
// of the banners changes. Empty and without height when all is well. A set-up window shows one
// with the unsaved-changes notice alone. Main thread only (the app state's main executor is Qt's
// loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppState.h"

#include <QWidget>
#include <vector>

#include "ui/dashboard/DashboardBanners.h"

class QVBoxLayout;

namespace tavrin::ui::dashboard {

class DashboardBannerStrip : public QWidget {
 public:
  // Which of the banners the strip shows: all of the dashboard's, or some of them.
  using BannerSource = std::vector<DashboardBanner> (*)(app::AppState&);

  explicit DashboardBannerStrip(app::AppState& appState, QWidget* parent = nullptr,
                                BannerSource source = dashboardBanners);

  // Shows what the app state calls for now (also done on every change it publishes).
  void refresh();
  const std::vector<DashboardBanner>& banners() const { return banners_; }
  // Presses the action button of the banner at `index`, as the user would.
  void clickAction(std::size_t index);

 private:
  app::AppState& appState_;
  BannerSource source_;
  QVBoxLayout* column_;
  std::vector<DashboardBanner> banners_;
  std::vector<QWidget*> cards_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::dashboard
