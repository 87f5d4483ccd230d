#pragma once
// The pill's panel: a borderless, transparent 494 x 494 Qt Quick window above other windows
// at the bottom centre of a screen. It never takes the keyboard unless review activation is
// on (an answer or error shows), and gives it back to the window that had it when the review
// ends; clicks on its transparent parts reach the windows below (its input region follows the
// drawn pill). It implements the app state's pill window.
// Main thread only.

#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <functional>

#include "app/desktop/DesktopSeams.h"
#include "ui/pill/PillAccessibleElements.h"
#include "ui/pill/PillSceneItem.h"

namespace tavrin::ui::pill {

class FloatingPillWindow final : public QQuickWindow, public app::PillWindow {
  // Its own meta class, by which the accessibility factory knows it (see PillAccessibility).
  Q_OBJECT

 public:
  explicit FloatingPillWindow(PillModel& model);
  ~FloatingPillWindow() override;

  // The app state's pill window.
  void orderFront() override;
  void orderOut() override;
  bool isKeyWindow() const override;
  void pinToScreenUnderMouse() override { presentationScreen_ = screenUnderMouse(); }
  // Moves the panel to the bottom centre of its pinned screen, else of the screen under
  // the mouse; without any screen it stays. A change of the screens re-places it so.
  void positionOnScreen() override;
  static QScreen* screenUnderMouse();
  void setPresentationScreen(QScreen* screen) { presentationScreen_ = screen; }
  QScreen* presentationScreen() const { return presentationScreen_; }

  bool reviewActivationEnabled() const { return reviewActivationEnabled_; }
  // Switched off while the panel has the keyboard, it hands the keyboard back to the window
  // that had it before the review.
  void setReviewActivationEnabled(bool enabled);
  // Takes the keyboard for a card's review: activation on, raised, asked to become active.
  void activateForReview() override;
  // Called before a press reaches the pill while review activation is on.
  std::function<void()> onReviewInteractionRequested;

  // Maps the panel once with nothing to show and nothing to click (empty shapes), lets the
  // scene graph draw one frame and unmaps it: the render context, the first paint's fonts and
  // the scene's shaders are then made at launch, not on the first key press, which would wait
  // for them. A show meanwhile takes the panel over as it is.
  void prepareRendering();
  bool isPreparingRendering() const { return preparing_; }

  PillSceneItem& sceneItem() { return *item_; }
  const PillModel& model() const { return model_; }
  // The elements a screen reader meets inside the panel: the parts drawn while it shows.
  const PillAccessibleElements& accessibleElements() const { return accessibleElements_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyInputRegion(const QRegion& region);
  // Where no compositing manager blends the transparent canvas with what lies below, shows
  // only the pill's drawn outline; with one, the whole (see-through) canvas.
  void applyVisibleShape();
  // Whether a compositing manager runs, asked again; true when that changed.
  bool followCompositingManager();
  // Asks the window manager to activate the window the review took the keyboard from, when
  // the panel still has it.
  void handBackKeyboard();
  void followScreen(QScreen* screen);
  // What a show does for the pill: the model appears and the panel takes its shapes.
  void presentShown();
  void finishPreparing();
  // Has the accessible elements follow what the panel shows, from the event loop: never within
  // a call of the bus, whose element a press may take away.
  void followAccessibleElements();

  PillModel& model_;
  PillSceneItem* item_;
  QPointer<QScreen> presentationScreen_;
  bool reviewActivationEnabled_ = false;
  // The active window when the review took the keyboard; 0 when none is to be given it back.
  std::uint32_t keyboardOwnerBeforeReview_ = 0;
  QRegion inputRegion_;
  QRegion outline_;
  bool composited_ = true;
  // Mapped by prepareRendering, with empty shapes, until its first frame.
  bool preparing_ = false;
  PillAccessibleElements accessibleElements_{*this};
};

}  // namespace tavrin::ui::pill
