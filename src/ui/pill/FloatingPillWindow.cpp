#include "ui/pill/FloatingPillWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/x11/X11PillPanel.h"
#include "ui/pill/PillPlacement.h"

namespace tavrin::ui::pill {

namespace {
// The X screen the panel's connection shows it on.
constexpr int kScreenNumber = 0;
constexpr Qt::WindowFlags kPanelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                        Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus;

xcb_connection_t* panelConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The desktop's height in the bottom-left, y-up form: the primary screen's.
double desktopFlipHeight() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().bottom() + 1.0 : 0.0;
}

PillRect bottomLeftRect(const QRect& topLeft) {
  return flipped(PillRect{static_cast<double>(topLeft.x()), static_cast<double>(topLeft.y()),
                          static_cast<double>(topLeft.width()), static_cast<double>(topLeft.height())},
                 desktopFlipHeight());
}

PillScreen pillScreenOf(const QScreen& screen) {
  return {bottomLeftRect(screen.geometry()), bottomLeftRect(screen.availableGeometry())};
}
}  // namespace

FloatingPillWindow::FloatingPillWindow(PillModel& model) : model_(model) {
  // Before anything asks for the window's element: Qt keeps the first one made for a window, and
  // Qt Quick's would know nothing of the pill.
  installPillAccessibility();
  setFlags(kPanelFlags);
  QSurfaceFormat surface = format();
  surface.setAlphaBufferSize(8);  // the canvas around the pill is see-through
  setFormat(surface);
  setColor(Qt::transparent);
  resize(static_cast<int>(kPanelSize), static_cast<int>(kPanelSize));
  setMinimumSize(size());
  setMaximumSize(size());
  setProperty("_q_showWithoutActivating", true);
  setTitle(QStringLiteral("Tavrin"));
  item_ = new PillSceneItem(model_, contentItem());
  item_->onDrawnRegionChanged = [this](const QRegion& region) { applyInputRegion(region); };
  item_->onOutlineChanged = [this](const QRegion& outline) {
    outline_ = outline;
    applyVisibleShape();
  };
  item_->onElementsChanged = [this] { followAccessibleElements(); };
  for (QScreen* screen : QGuiApplication::screens()) followScreen(screen);
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    followScreen(screen);
    positionOnScreen();
  });
  // A removed pinned screen counts as none (the pointer clears) once Qt has let it go.
  QObject::connect(
      qGuiApp, &QGuiApplication::screenRemoved, this, [this] { positionOnScreen(); }, Qt::QueuedConnection);
}

void FloatingPillWindow::followScreen(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, this, [this] { positionOnScreen(); });
  QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] { positionOnScreen(); });
}

FloatingPillWindow::~FloatingPillWindow() {
  item_->onDrawnRegionChanged = nullptr;
  item_->onOutlineChanged = nullptr;
  item_->onElementsChanged = nullptr;
}

void FloatingPillWindow::followAccessibleElements() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        const bool showing = isVisible() && !preparing_;
        accessibleElements_.follow(showing ? item_->elements() : std::vector<PillElement>());
      },
      Qt::QueuedConnection);
}

void FloatingPillWindow::orderFront() {
  if (preparing_) {
    // Mapped already: the pill takes the panel over as a show would have given it.
    preparing_ = false;
    presentShown();
  } else if (!isVisible()) {
    show();
  }
  raise();
}

void FloatingPillWindow::orderOut() {
  // A panel being prepared shows nothing and unmaps itself after its frame.
  if (preparing_) return;
  presentationScreen_ = nullptr;
  handBackKeyboard();
  hide();
}

void FloatingPillWindow::prepareRendering() {
  if (isVisible()) return;
  preparing_ = true;
  create();
  applyInputRegion(inputRegion_);
  applyVisibleShape();
  QObject::connect(this, &QQuickWindow::frameSwapped, this, &FloatingPillWindow::finishPreparing,
                   Qt::SingleShotConnection);
  show();
}

void FloatingPillWindow::finishPreparing() {
  if (!preparing_) return;
  hide();
  preparing_ = false;
}

bool FloatingPillWindow::isKeyWindow() const { return isActive(); }

QScreen* FloatingPillWindow::screenUnderMouse() {
  const auto screens = QGuiApplication::screens();
  std::vector<PillScreen> frames;
  std::optional<std::size_t> main;
  for (std::size_t i = 0; i < static_cast<std::size_t>(screens.size()); ++i) {
    frames.push_back(pillScreenOf(*screens[static_cast<qsizetype>(i)]));
    if (screens[static_cast<qsizetype>(i)] == QGuiApplication::primaryScreen()) main = i;
  }
  const QPoint mouse = QCursor::pos();
  const PillPoint point{static_cast<double>(mouse.x()), desktopFlipHeight() - mouse.y()};
  const auto index = pill::screenUnderMouse(frames, point, main);
  return index ? screens[static_cast<qsizetype>(*index)] : nullptr;
}

void FloatingPillWindow::positionOnScreen() {
  QScreen* target = presentationScreen_ ? presentationScreen_.data() : screenUnderMouse();
  if (!target) return;
  const PillPoint origin = panelOrigin(pillScreenOf(*target));
  const PillRect topLeft = flipped(PillRect{origin.x, origin.y, kPanelSize, kPanelSize}, desktopFlipHeight());
  if (screen() != target) setScreen(target);
  setPosition(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)));
}

void FloatingPillWindow::setReviewActivationEnabled(bool enabled) {
  if (enabled == reviewActivationEnabled_) return;
  reviewActivationEnabled_ = enabled;
  if (!enabled) handBackKeyboard();
  setFlag(Qt::WindowDoesNotAcceptFocus, !enabled);
}

void FloatingPillWindow::activateForReview() {
  setReviewActivationEnabled(true);
  orderFront();
  const auto panel = static_cast<std::uint32_t>(winId());
  if (const std::uint32_t owner = platform::activeWindowBeside(panelConnection(), panel); owner != panel)
    keyboardOwnerBeforeReview_ = owner;
  requestActivate();
  // Some window managers refuse an application's own request; the pager's form they honour.
  platform::requestPanelActivation(panelConnection(), panel, 0);
}

void FloatingPillWindow::handBackKeyboard() {
  const std::uint32_t owner = std::exchange(keyboardOwnerBeforeReview_, 0);
  if (!owner || !handle()) return;
  // The user may have moved on to another window meanwhile: that one keeps the keyboard.
  const auto panel = static_cast<std::uint32_t>(winId());
  if (!isActive() && platform::activeWindowBeside(panelConnection(), panel) != panel) return;
  platform::requestPanelActivation(panelConnection(), owner, 0);
}

bool FloatingPillWindow::event(QEvent* event) {
  // The window manager may focus the panel on the press itself, before the press reaches us,
  // so whether the panel was key before it cannot be told reliably: every press asks (the
  // request does nothing more to a panel that is key already).
  if (event->type() == QEvent::MouseButtonPress && reviewActivationEnabled_ && onReviewInteractionRequested)
    onReviewInteractionRequested();
  return QQuickWindow::event(event);
}

void FloatingPillWindow::showEvent(QShowEvent* event) {
  QQuickWindow::showEvent(event);
  if (!preparing_) presentShown();
}

void FloatingPillWindow::presentShown() {
  if (!model_.isShown()) model_.appear();
  if (!inputRegion_.isEmpty()) applyInputRegion(inputRegion_);
  followCompositingManager();
  applyVisibleShape();
}

void FloatingPillWindow::hideEvent(QHideEvent* event) {
  if (!preparing_) model_.disappear();
  // Hidden, the panel shows no parts; shown again, its first paint brings them back.
  item_->forgetElements();
  followAccessibleElements();
  QQuickWindow::hideEvent(event);
}

void FloatingPillWindow::keyPressEvent(QKeyEvent* event) {
  // Return and Escape go to the app state's review keys (the error card's default and cancel
  // actions among them); the copy keys to the answer's selection.
  if (item_->keyPressed(*event)) return;
  QQuickWindow::keyPressEvent(event);
}

namespace {
std::vector<platform::PanelShapeRect> deviceRects(const QRegion& region, double scale) {
  std::vector<platform::PanelShapeRect> rects;
  for (const QRect& rect : region) {
    rects.push_back({static_cast<std::int16_t>(std::lround(rect.x() * scale)),
                     static_cast<std::int16_t>(std::lround(rect.y() * scale)),
                     static_cast<std::uint16_t>(std::lround(rect.width() * scale)),
                     static_cast<std::uint16_t>(std::lround(rect.height() * scale))});
  }
  return rects;
}
}  // namespace

void FloatingPillWindow::applyInputRegion(const QRegion& region) {
  inputRegion_ = region;
  xcb_connection_t* connection = panelConnection();
  if (!connection || !handle()) return;
  platform::setPanelInputShape(
      connection, static_cast<std::uint32_t>(winId()),
      preparing_ ? std::vector<platform::PanelShapeRect>() : deviceRects(region, devicePixelRatio()));
  // A compositing manager may start or end at any time; the pill's region changes with
  // every state, which is often enough to notice.
  if (followCompositingManager()) applyVisibleShape();
}

bool FloatingPillWindow::followCompositingManager() {
  const bool composited = platform::hasCompositingManager(panelConnection(), kScreenNumber);
  if (composited == composited_) return false;
  composited_ = composited;
  item_->setMeasuresOutline(!composited_);
  return true;
}

void FloatingPillWindow::applyVisibleShape() {
  xcb_connection_t* connection = panelConnection();
  if (!connection || !handle()) return;
  // While preparing, and until the first outline is measured, nothing shows rather than a dark
  // square.
  std::optional<std::vector<platform::PanelShapeRect>> shape;
  if (preparing_)
    shape.emplace();
  else if (!composited_)
    shape = deviceRects(outline_, devicePixelRatio());
  platform::setPanelBoundingShape(connection, static_cast<std::uint32_t>(winId()), shape);
}

}  // namespace tavrin::ui::pill
