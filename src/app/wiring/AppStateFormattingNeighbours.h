#pragma once
// Formatting's neighbours as the app state has them: the capture state, the memory pressure,
// the network and account for the cloud, and the pill. Holds the app state weakly; before it
// is attached, or once the app state is gone, it answers as an idle app with nothing shown.
// Main executor only.

#include <memory>

#include "app/formatting/Formatting.h"

namespace tavrin::app {

class AppState;

class AppStateFormattingNeighbours final : public FormattingNeighbours {
 public:
  void attach(std::weak_ptr<AppState> state) { state_ = std::move(state); }
  bool isCaptureRunning() const override;
  foundation::SystemPressureMonitor::Level memoryPressureLevel() const override;
  bool canReachCloudFormatting() const override;
  void clearSilenceWarning() override;
  bool pillShowsCardOrNotice() const override;
  void showFormattingDisabledNotice(bool dismissErrorCard) override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace tavrin::app
