#pragma once
// The application's activation and its windows as Qt knows them; posts the activation
// notifications the app state observes when Qt's application state changes. Main thread only.

#include <QMetaObject>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::ui::shell {

class QtApplicationActivity final : public app::ApplicationActivity {
 public:
  QtApplicationActivity();
  ~QtApplicationActivity() override;

  bool isActive() const override;
  void activate() override;
  std::vector<app::WindowListing> windows() const override;

 private:
  QMetaObject::Connection stateChanges_;
};

}  // namespace tavrin::ui::shell
