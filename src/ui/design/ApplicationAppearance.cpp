#include "ui/design/ApplicationAppearance.h"

#include <QApplication>
#include <QMetaObject>

#include "ui/design/AppPalette.h"

namespace tavrin::ui::design {
namespace {

// The window behind our surfaces: a shade darker than cards in light, lighter than black in dark.
const AppColor& windowColor() {
  static const AppColor color{QColor::fromRgbF(0.96f, 0.96f, 0.96f), QColor::fromRgbF(0.13f, 0.13f, 0.13f)};
  return color;
}

// A translucent colour laid over an opaque one, as an opaque colour (widget styles want opaque roles).
QColor over(const QColor& top, const QColor& under) { return mixed(top, under, top.alphaF()); }

}  // namespace

QPalette applicationPalette(Appearance appearance) {
  const auto pick = [appearance](const AppColor& color) { return color.resolved(appearance); };
  const QColor window = pick(windowColor());
  const QColor base = pick(AppPalette::cardBackground());
  const QColor text = over(pick(AppPalette::label()), base);
  const QColor secondary = over(pick(AppPalette::secondaryLabel()), base);
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, over(pick(AppPalette::label()), window));
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, pick(AppPalette::rowFill()));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, base);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, pick(AppPalette::inverseContrast()));
  palette.setColor(QPalette::PlaceholderText, secondary);
  palette.setColor(QPalette::Highlight, pick(AppPalette::accent()));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::black));
  palette.setColor(QPalette::Link, pick(AppPalette::accent()));
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Light, over(pick(AppPalette::iconTileFill()), base));
  palette.setColor(QPalette::Midlight, over(pick(AppPalette::hairline()), base));
  palette.setColor(QPalette::Mid, over(pick(AppPalette::divider()), window));
  palette.setColor(QPalette::Dark, secondary);
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, secondary);
  return palette;
}

ApplicationAppearance::ApplicationAppearance(std::shared_ptr<ColorSchemeSource> source)
    : source_(std::move(source)),
      desktopWindowColor_(QApplication::palette().color(QPalette::Window)),
      self_(std::make_shared<ApplicationAppearance*>(this)) {
  if (source_) {
    desktopScheme_ = source_->current();
    source_->watch([weak = std::weak_ptr(self_)](std::optional<ColorScheme> scheme) {
      QMetaObject::invokeMethod(
          qApp,
          [weak, scheme] {
            if (const auto self = weak.lock()) (*self)->desktopSchemeChanged(scheme);
          },
          Qt::QueuedConnection);
    });
  }
  apply();
}

ApplicationAppearance::~ApplicationAppearance() = default;

void ApplicationAppearance::setPreference(app::ThemePreference preference) {
  preference_ = preference;
  apply();
}

void ApplicationAppearance::desktopSchemeChanged(std::optional<ColorScheme> scheme) {
  desktopScheme_ = scheme;
  apply();
}

void ApplicationAppearance::apply() {
  appearance_ = chooseAppearance(preference_, desktopScheme_, desktopWindowColor_);
  QApplication::setPalette(applicationPalette(appearance_));
}

}  // namespace tavrin::ui::design
