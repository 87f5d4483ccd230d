#pragma once
// The application's activation and its windows as Qt knows them; posts the activation
// notifications the app state observes when Qt's application state changes. Main thread only.

#include <QMetaObject>
#include <functional>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::ui::shell {

class QtApplicationActivity final : public app::ApplicationActivity {
 public:
  QtApplicationActivity();
  ~QtApplicationActivity() override;

  bool isActive() const override;
  void activate() override;
  std::vector<app::WindowListing> windows() const override;
  // Through tavrin-relaunch beside our executable, then `quit`.
  void relaunch() override;
  void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

 private:
  std::function<void()> quit_;
  QMetaObject::Connection stateChanges_;
};

}  // namespace tavrin::ui::shell
