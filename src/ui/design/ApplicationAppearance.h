#pragma once
// Keeps the application's palette in the chosen appearance: it sets our own light or dark
// palette in every case, from the user's choice, the desktop's colour scheme (followed live
// from `source`) or, failing both, the lightness of the palette the desktop gave Qt at start.
// Make one, early, before anything else sets the application palette. Main thread only;
// reports of the source hop to the main thread.

#include <QPalette>
#include <memory>
#include <optional>

#include "ui/design/ColorSchemeSource.h"

namespace tavrin::ui::design {

// Our palette of widgets' roles for `appearance`, built from AppPalette.
QPalette applicationPalette(Appearance appearance);

class ApplicationAppearance {
 public:
  // Reads the desktop's palette and scheme now; `source` may be null.
  explicit ApplicationAppearance(std::shared_ptr<ColorSchemeSource> source);
  ~ApplicationAppearance();
  ApplicationAppearance(const ApplicationAppearance&) = delete;
  ApplicationAppearance& operator=(const ApplicationAppearance&) = delete;

  void setPreference(app::ThemePreference preference);
  Appearance appearance() const { return appearance_; }

 private:
  void desktopSchemeChanged(std::optional<ColorScheme> scheme);
  void apply();

  std::shared_ptr<ColorSchemeSource> source_;
  QColor desktopWindowColor_;
  app::ThemePreference preference_ = app::ThemePreference::system;
  std::optional<ColorScheme> desktopScheme_;
  Appearance appearance_ = Appearance::light;
  std::shared_ptr<ApplicationAppearance*> self_;  // cleared on destruction; reports check it
};

}  // namespace tavrin::ui::design
