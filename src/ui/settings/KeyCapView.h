#pragma once
// A shortcut drawn as a physical key. KeyCapView is one key cap with a symbol, an optional
// small label under it and an emphasis (plain, a slow breathing glow, or pressed while
// listening; changes ease over 0.12 s). ShortcutBindingKeyCapView draws a whole binding: a
// 56 by 48 key cap for a single side modifier or Fn, a text pill otherwise. Main thread only.

#include <QWidget>
#include <optional>

#include "shortcuts/ShortcutBinding.h"
#include "ui/settings/KeyCapLabels.h"

class QAbstractAnimation;
class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace tavrin::ui::settings {

class KeyCapView : public QWidget {
 public:
  KeyCapView(const QString& glyph, std::optional<QString> subLabel, KeyCapHighlight highlight,
             QWidget* parent = nullptr);

  const QString& glyph() const { return glyph_; }
  const std::optional<QString>& subLabel() const { return subLabel_; }
  KeyCapHighlight highlight() const { return highlight_; }
  void setHighlight(KeyCapHighlight highlight);
  // Whether the glow has been set breathing; nothing stops it again.
  bool pulseOn() const { return pulseOn_; }
  // The glow's opacity now (0 outside the idle pulse), and the colour it is drawn in.
  double glowOpacity() const;
  QColor glowColor() const;
  // How far the face and label have sunk (1 while listening).
  double sink() const;
  // The breathing glow (2 s each way, forever) and the 0.12 s ease of highlight changes; a test
  // drives them by setting their current time.
  QAbstractAnimation& pulseAnimation() const;
  QVariantAnimation& highlightTransition() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void startPulse();
  double pulsePhase() const;
  double transitionProgress() const;
  void updateGlow();

  QString glyph_;
  std::optional<QString> subLabel_;
  KeyCapHighlight highlight_;
  KeyCapHighlight previousHighlight_;
  bool pulseOn_ = false;
  bool shown_ = false;
  QVariantAnimation* pulse_;
  QVariantAnimation* transition_;
  QGraphicsDropShadowEffect* glow_;
};

class ShortcutBindingKeyCapView : public QWidget {
 public:
  explicit ShortcutBindingKeyCapView(const shortcuts::ShortcutBinding& binding, QWidget* parent = nullptr);

  const shortcuts::ShortcutBinding& binding() const { return binding_; }
  void setBinding(const shortcuts::ShortcutBinding& binding);
  // The key cap drawn for a single modifier; null while the binding is drawn as text.
  KeyCapView* keyCap() const { return keyCap_; }
  QString displayText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  shortcuts::ShortcutBinding binding_;
  KeyCapView* keyCap_ = nullptr;
};

}  // namespace tavrin::ui::settings
