// The pill's panel on the private desktop of scripts/with-desktop (Xvfb, openbox) with a
// compositing manager: showing and clicking it leaves another window active, clicks on its
// transparent parts reach the window below, its input region follows the drawn pill, and
// review activation gives it the keyboard for the error card. With the app state, an error card
// takes the keyboard by itself and gives it back when it goes. On the same display split into
// two monitors, a key press pins the app state's panel to the monitor under the mouse.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <QAccessible>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "app/AppStateTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFakes.h"
#include "app/shortcuts/Shortcuts.h"
#include "foundation/ChildProcess.h"
#include "platform/x11/TestDesktop.h"
#include "platform/x11/X11PillPanel.h"
#include "ui/pill/PillTestKit.h"
// clang-format off
#include <QCoreApplication>
#include <QGuiApplication>

#include "ui/pill/FloatingPill.h"
#include "ui/pill/FloatingPillWindow.h"
#include "platform/atspi/AtspiTestTree.h"
#include "ui/pill/PillAccessibility.h"
#include "ui/pill/PillPlacement.h"
#include "ui/testing/QtTestApplication.h"
#include "app/session/CaptureSessionTestKit.h"
#include "testsupport/PrivateDesktop.h"
// clang-format on

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using app::State;

// A plain X client window of its own connection, standing for the app the user types in.
class BelowWindow {
 public:
  BelowWindow() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    screen_ = xcb_setup_roots_iterator(setup).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen_->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0,
                      screen_->width_in_pixels, screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  ~BelowWindow() {
    xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
  }

  std::uint32_t id() const { return window_; }
  xcb_connection_t* connection() const { return connection_; }

  std::uint32_t activeWindow() {
    const xcb_atom_t atom = intern("_NET_ACTIVE_WINDOW");
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, screen_->root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::uint32_t active = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
      active = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return active;
  }

  void activate() {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = intern("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  // Whether a button press reached this window since the last call.
  bool takePress() {
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      pressed |= (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
      std::free(event);
    }
    return pressed;
  }

  // Where the X server has `window`'s top-left corner, in root coordinates.
  QPoint rootPosition(std::uint32_t window) {
    auto* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), nullptr);
    const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return position;
  }

  // The input shape of `window` as rectangles in its own coordinates.
  std::vector<QRect> inputShape(std::uint32_t window) {
    auto* reply = xcb_shape_get_rectangles_reply(
        connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_INPUT), nullptr);
    std::vector<QRect> rects;
    if (!reply) return rects;
    const xcb_rectangle_t* items = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
      rects.emplace_back(items[i].x, items[i].y, items[i].width, items[i].height);
    std::free(reply);
    return rects;
  }

 private:
  xcb_atom_t intern(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  std::uint32_t window_;
};

// A test on the private desktop of scripts/with-desktop, Qt on its display.
class PillDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_DESKTOP();
    ui::testing::qtTestApplication();
  }
};

class FloatingPillWindowTest : public PillDesktopTest {
 protected:
  virtual bool withCompositor() const { return true; }

  void SetUp() override {
    PillDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    if (withCompositor()) {
      foundation::ChildProcess::Options options;
      options.environment = {std::string("DISPLAY=") + std::getenv("DISPLAY")};
      options.outputFile = std::filesystem::temp_directory_path() / "pill-xcompmgr.log";
      compositor = foundation::ChildProcess::start("/usr/bin/xcompmgr", {}, options);
      ASSERT_TRUE(waitFor([] { return compositingManagerRuns(); })) << "xcompmgr did not start";
    }
    // The pointer away from the pill, which would otherwise show the hovered hint.
    foundation::runAndCollect("/usr/bin/xdotool", {"mousemove", "0", "0"});
    below = std::make_unique<BelowWindow>();
    waitFor([&] {
      below->activate();
      return below->activeWindow() == below->id();
    });
    ASSERT_EQ(below->activeWindow(), below->id());
    app.change([](PillInputs& inputs) { inputs.state = State::ready; });
    main.runUntilIdle();
    window = std::make_unique<FloatingPillWindow>(model);
    window->positionOnScreen();
  }

  void TearDown() override {
    window.reset();
    if (!compositor) return;
    compositor->signal(foundation::ProcessSignal::terminate);
    // The next test may want the screen without one.
    EXPECT_TRUE(waitFor([] { return !compositingManagerRuns(); }));
  }

  // Whether a compositing manager holds the screen's selection.
  static bool compositingManagerRuns() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool owned = platform::hasCompositingManager(connection, 0);
    xcb_disconnect(connection);
    return owned;
  }

  // Runs the Qt loop and the pill's virtual time until `done` holds, at most three seconds.
  template <class Condition>
  bool waitFor(Condition done) {
    for (int i = 0; i < 150; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      main.advance(20ms);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void pump(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    waitFor([&] { return std::chrono::steady_clock::now() >= end; });
  }
  template <class Change>
  void change(Change&& edit) {
    app.change(std::forward<Change>(edit));
    pump(300ms);
  }

  void xdotool(std::vector<std::string> arguments) {
    foundation::runAndCollect("/usr/bin/xdotool", arguments);
    pump(300ms);
  }
  void clickAt(QPoint local) {
    const QPoint global = window->position() + local;
    xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
  }
  std::uint32_t pillId() { return static_cast<std::uint32_t>(window->winId()); }

  std::unique_ptr<foundation::ChildProcess> compositor;
  std::unique_ptr<BelowWindow> below;
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  testing::FakePillAppState app{main};
  PillModel model{main, testing::makePillTestLog(journal, main.clock()), app};
  std::unique_ptr<FloatingPillWindow> window;
};

TEST_F(FloatingPillWindowTest, ShowingAndClickingLeaveTheOtherWindowActive) {
  window->orderFront();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  pump(300ms);
  EXPECT_EQ(below->activeWindow(), below->id());
  EXPECT_EQ(window->position(), QPoint((window->screen()->availableGeometry().width() - 494) / 2,
                                       window->screen()->availableGeometry().bottom() + 1 - 4 - 494));

  change([](PillInputs& inputs) {
    inputs.transientFeedback = app::TransientPillState::Simple::transcriptionFailed;
  });
  ASSERT_TRUE(waitFor([&] { return window->sceneItem().drawnRegion().boundingRect().width() == 236; }));
  clickAt(QPoint(247, 466));
  waitFor([&] { return !app.actions_.calls.empty(); });
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"retryFailedTranscription"}));
  EXPECT_EQ(below->activeWindow(), below->id());
}

TEST_F(FloatingPillWindowTest, ClicksOnTheTransparentPartReachTheWindowBelow) {
  window->orderFront();
  // An unshaped window reports its whole square: wait for the pill's own region.
  ASSERT_TRUE(
      waitFor([&] { return below->inputShape(pillId()) == std::vector<QRect>{QRect(221, 442, 52, 52)}; }));
  below->takePress();
  clickAt(QPoint(40, 40));
  EXPECT_TRUE(waitFor([&] { return below->takePress(); }));
}

TEST_F(FloatingPillWindowTest, TheInputRegionFollowsThePill) {
  window->orderFront();

  ASSERT_TRUE(
      waitFor([&] { return below->inputShape(pillId()) == std::vector<QRect>{QRect(221, 442, 52, 52)}; }));
  change([](PillInputs& inputs) {
    inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed,
                                               "Couldn\u2019t insert", "The text is on the clipboard.");
  });
  EXPECT_TRUE(waitFor([&] {
    const auto shape = below->inputShape(pillId());
    return shape.size() == 1 && shape[0].width() == 332 && shape[0].bottom() == 493;
  }));
}

// A show while the panel is being prepared takes it over: the pill appears, takes clicks where
// it is drawn, and the end of the preparation does not put it away.
TEST_F(FloatingPillWindowTest, AShowDuringThePreparationKeepsThePanelShown) {
  window->prepareRendering();
  window->orderFront();
  EXPECT_FALSE(window->isPreparingRendering());
  pump(1500ms);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(model.isShown());
  EXPECT_TRUE(waitFor([&] {
    return below->inputShape(pillId()) == std::vector<QRect>{QRect(221, 442, 52, 52)};
  })) << "the pill takes clicks where it is drawn";
}

TEST_F(FloatingPillWindowTest, APressAsksForReviewFocusBeforeTheCardGetsIt) {
  window->orderFront();
  change([](PillInputs& inputs) {
    inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed,
                                               "Couldn\u2019t insert", "The text is on the clipboard.");
  });
  window->setReviewActivationEnabled(true);
  window->onReviewInteractionRequested = [&] { app.actions_.calls.push_back("review requested"); };
  ASSERT_TRUE(waitFor([&] { return window->sceneItem().drawnRegion().boundingRect().width() == 332; }));
  ASSERT_EQ(below->activeWindow(), below->id());
  clickAt(QPoint(247, 494 - 6 - 60));  // on the card, off its buttons
  waitFor([&] { return app.actions_.calls.size() >= 2; });
  EXPECT_EQ(app.actions_.calls, (std::vector<std::string>{"review requested", "focusPillForCardTap"}));
}

// The keys reach the app state's review keys, which dismiss a focused error card (Escape) or
// run its primary action (Return).
TEST_F(FloatingPillWindowTest, ReviewFocusActivatesThePanelAndEscapeReachesTheErrorCard) {
  window->orderFront();
  change([](PillInputs& inputs) {
    inputs.pillErrorState =
        app::makePillError(app::PillErrorState::Kind::hotkeysPaused, "Shortcuts paused",
                           "Restart to bring them back.", app::PillErrorAction::restartTavrin);
  });
  window->activateForReview();
  ASSERT_TRUE(waitFor([&] { return below->activeWindow() == pillId(); }));
  EXPECT_TRUE(waitFor([&] { return window->isKeyWindow(); }));
  xdotool({"key", "Escape"});
  xdotool({"key", "Return"});
  waitFor([&] { return app.actions_.calls.size() >= 2; });
  EXPECT_EQ(app.actions_.calls,
            (std::vector<std::string>{"handleReviewKey(escape)", "handleReviewKey(confirm)"}));
}

// What the screen shows around the pill, read from the root window, with and without a
// compositing manager: the white window below shows beside every state, only the pill is
// drawn (no dark square of the panel, no dark margin around the pill).
class PillOnScreenTest : public FloatingPillWindowTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool withCompositor() const override { return GetParam(); }

  // The screen as the user sees it, kept under the build folder.
  QImage screen(const std::string& name) {
    const auto path = std::filesystem::path(TAVRIN_UI_RENDERS_DIR) /
                      ("pill-on-screen-" + name + (GetParam() ? "-composited" : "-plain") + ".ppm");
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(platform::saveScreenshot(path.string()));
    return QImage(QString::fromStdString(path.string()));
  }
  // Runs the pill's clock until its drawn outline has kept its place and size for a while: a
  // change morphs on that clock, which a loaded machine runs slowly, and a picture taken
  // mid-morph shows neither state.
  bool settle() {
    QRect last;
    int steadyRounds = 0;
    return waitFor([&] {
      const QRect drawn = window->sceneItem().drawnRegion().boundingRect();
      steadyRounds = drawn == last ? steadyRounds + 1 : 0;
      last = drawn;
      return steadyRounds >= 15;
    });
  }
  static bool isWhite(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }
  static bool isDark(QRgb pixel) { return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110; }
};

TEST_P(PillOnScreenTest, OnlyThePillIsDrawnOverTheWindowBelow) {
  window->orderFront();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  struct Case {
    const char* name;
    std::function<void(PillInputs&)> edit;
    // Beside the pill (panel coordinates): inside the panel's square, outside the pill's
    // surface, in the transparent margin of its container among them (the panel's lowest
    // rows lie over the frame the window manager draws around the window below).
    std::vector<QPoint> beside;
    // On the pill's surface.
    QPoint on;
  };
  const std::vector<Case> cases{
      {"resting",
       [](PillInputs&) {},
       {{10, 10}, {247, 300}, {222, 443}, {272, 443}, {222, 489}, {272, 489}},
       {232, 468}},
      {"error-card",
       [](PillInputs& inputs) {
         inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed,
                                                    "Couldn\u2019t insert", "The text is on the clipboard.");
       },
       {{10, 10}, {247, 100}, {82, 489}, {412, 489}, {83, 420}},
       {120, 420}},
      {"notice",
       [](PillInputs& inputs) {
         inputs.pillErrorState.reset();
         inputs.transientFeedback = app::TransientPillState::Simple::transcriptionFailed;
       },
       {{10, 10}, {247, 300}, {130, 427}, {364, 427}, {130, 489}, {364, 489}},
       {150, 468}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    change(row.edit);
    ASSERT_TRUE(settle());
    pump(300ms);
    const QImage shot = screen(row.name);
    ASSERT_FALSE(shot.isNull());
    const QPoint origin = below->rootPosition(pillId());
    for (const QPoint& point : row.beside)
      EXPECT_TRUE(isWhite(shot.pixel(origin + point)))
          << "beside the pill at " << point.x() << "," << point.y() << ": #" << std::hex
          << (shot.pixel(origin + point) & 0xffffff);
    EXPECT_TRUE(isDark(shot.pixel(origin + row.on))) << "the pill itself is not drawn";
  }
}

// Prepared at launch, the panel draws its first frame while nothing of it shows: the screen
// in its place is the window below as before, then it is unmapped and the model stays hidden.
// Shown later, it is the usual pill.
TEST_P(PillOnScreenTest, APreparedPanelDrawsAFrameUnseenAndShowsThePillLater) {
  const QRect panel(below->rootPosition(pillId()), window->size());
  // A compositing manager just started may not have drawn the window below yet.
  QImage before;
  ASSERT_TRUE(waitFor([&] {
    before = screen("before-preparing");
    return !before.isNull() && isWhite(before.pixel(panel.center()));
  }));
  std::optional<QImage> whileMapped;
  // Connected before the panel's own end of the preparation, so this runs while it is mapped.
  QObject::connect(
      window.get(), &QQuickWindow::frameSwapped, window.get(),
      [&] {
        if (whileMapped) return;
        EXPECT_TRUE(window->isExposed());
        // Time for a compositing manager to put the frame on the screen.
        std::this_thread::sleep_for(300ms);
        whileMapped = screen("while-preparing");
      },
      Qt::QueuedConnection);
  window->prepareRendering();
  EXPECT_TRUE(window->isPreparingRendering());
  ASSERT_TRUE(waitFor([&] { return whileMapped && !window->isPreparingRendering(); }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(model.isShown());
  ASSERT_FALSE(whileMapped->isNull());
  int changed = 0;
  for (int y = panel.top(); y <= panel.bottom(); ++y)
    for (int x = panel.left(); x <= panel.right(); ++x)
      changed += before.pixel(x, y) != whileMapped->pixel(x, y);
  EXPECT_EQ(changed, 0) << "pixels of the panel's place changed while it was prepared";

  window->orderFront();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  ASSERT_TRUE(settle());
  pump(300ms);
  const QImage shown = screen("after-preparing");
  EXPECT_TRUE(model.isShown());
  EXPECT_TRUE(isDark(shown.pixel(panel.topLeft() + QPoint(232, 468)))) << "the pill itself is not drawn";
  EXPECT_TRUE(isWhite(shown.pixel(panel.topLeft() + QPoint(10, 10))));
}

// A long answer streaming into the card keeps its newest line on screen; a transcription that
// waits on a speech model which failed for a long reason shows the whole reason.
TEST_P(PillOnScreenTest, AStreamingAnswerAndALongFailureReasonAsTheScreenShowsThem) {
  window->orderFront();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  std::string text = "Here is the plan for the quarter, step by step.";
  for (int step = 1; step <= 24; step += 3) {
    for (int i = step; i < step + 3; ++i)
      text += "\n\n**Step " + std::to_string(i) +
              ":** check the warehouse totals against the quarterly figures, then note what changed.";
    change([&](PillInputs& inputs) {
      ::tavrin::ask::AssistantTurnAnswerMessage message;
      message.id = "M1";
      message.userText = "Plan the quarter";
      message.assistantText = text;
      message.kind = backend::TavrinAskDraftKind::answer;
      inputs.assistantTurnAnswerState =
          ::tavrin::ask::AssistantTurnAnswerState{"S", "Ask", "Ask", text, {}, false, {message}};
      inputs.hasAssistantAnswer = true;
    });
  }
  ASSERT_TRUE(settle());
  pump(300ms);
  screen("answer-streaming");
  const auto* content = window->sceneItem().answerContent();
  ASSERT_NE(content, nullptr);
  // The card's 415-point body ends 470 - 415 points above the canvas's bottom margin.
  EXPECT_LE(window->sceneItem().answerContentOrigin().y() + content->height(), 494 - 470 - 12 + 6 + 415)
      << "the newest line is in view";

  change([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState.reset();
    inputs.hasAssistantAnswer = false;
    inputs.state = State::transcribing;
    inputs.transcribingStatusMessage =
        "Speech model setup failed. The download failed: the connection to the model host was reset. To "
        "set the model up by hand, place its files in /home/ada/.local/share/tavrin/models.";
  });
  ASSERT_TRUE(settle());
  pump(300ms);
  const QImage shot = screen("transcribing-long-reason");
  ASSERT_FALSE(shot.isNull());
  const QRect pill = window->sceneItem().drawnRegion().boundingRect();
  EXPECT_GT(pill.height(), 120) << "the row grew for the reason";
  // On the screen: the pill's dark surface, and the reason's light text over many lines between
  // the glyph and the spinner (x 181 to 315 of the canvas).
  const QPoint origin = below->rootPosition(pillId());
  EXPECT_TRUE(isDark(shot.pixel(origin + QPoint(pill.left() + 8, pill.center().y()))));
  int textTop = -1;
  int textBottom = -1;
  for (int y = pill.top(); y <= pill.bottom(); ++y)
    for (int x = 181; x <= 315; ++x)
      if (qGray(shot.pixel(origin + QPoint(x, y))) > 160 && isDark(shot.pixel(origin + QPoint(170, y)))) {
        if (textTop < 0) textTop = y;
        textBottom = y;
      }
  EXPECT_GT(textBottom - textTop, 80) << "the whole reason is drawn, line under line";

  // A folder wider than the text column, and a reason of 37 lines: on the screen, the text's
  // light pixels stay in the column (x 181 to 317 of the canvas) and between the row's
  // paddings (6 points inside the surface, itself 6 inside the drawn pill), the spinner aside.
  std::string lines;
  for (int line = 1; line <= 37; ++line)
    lines += (line > 1 ? "\n" : "") + ("Step " + std::to_string(line) + " failed.");
  const std::pair<const char*, std::string> reasons[] = {
      {"folder",
       "Speech model setup failed. Place its files in /home/ada/" + std::string(60, 'x') + "/models."},
      {"lines", lines}};
  for (const auto& entry : reasons) {
    const std::string name = entry.first;
    const std::string& reason = entry.second;
    SCOPED_TRACE(name);
    change([&reason](PillInputs& inputs) { inputs.transcribingStatusMessage = reason; });
    ASSERT_TRUE(settle());
    pump(300ms);
    const QImage reasonShot = screen("transcribing-reason-" + name);
    ASSERT_FALSE(reasonShot.isNull());
    const QRect drawn = window->sceneItem().drawnRegion().boundingRect();
    const QRect spinner(319, drawn.center().y() - 11, 24, 22);
    QRect text;
    // Rows of the surface 4 points inside its light outline, with the dark surface on both
    // sides of the column (x 170 and 352), the spinner aside.
    for (int y = drawn.top() + 10; y <= drawn.bottom() - 10; ++y) {
      if (!isDark(reasonShot.pixel(origin + QPoint(170, y))) ||
          !isDark(reasonShot.pixel(origin + QPoint(352, y))))
        continue;
      for (int x = 181; x <= 349; ++x)
        if (!spinner.contains(x, y) && qGray(reasonShot.pixel(origin + QPoint(x, y))) > 160)
          text |= QRect(x, y, 1, 1);
    }
    ASSERT_FALSE(text.isEmpty()) << "no text drawn";
    EXPECT_LE(text.right(), 317) << "the text ran past its column";
    EXPECT_GE(text.top(), drawn.top() + 12) << "the text is cut by the pill's top";
    EXPECT_LE(text.bottom(), drawn.bottom() - 12) << "the text is cut by the pill's bottom";
    EXPECT_GT(text.height(), 60) << "the reason is drawn line under line";
  }
}

// A long answer scrolled to its newest line, as the screen shows it: its text is drawn only
// below the header's buttons, and one exchange has no pager; a second exchange brings it.
TEST_P(PillOnScreenTest, AScrolledAnswerShowsBelowTheHeaderAndOneExchangeHasNoPager) {
  window->orderFront();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  std::string text = "Here is the plan for the quarter, step by step.";
  const auto message = [&](const char* id) {
    ::tavrin::ask::AssistantTurnAnswerMessage shown;
    shown.id = id;
    shown.userText = "Plan the quarter";
    shown.assistantText = text;
    shown.kind = backend::TavrinAskDraftKind::answer;
    return shown;
  };
  // The card's 470-point square, centred at the bottom of the drawn outline, and its header's row.
  const auto header = [&] {
    const QRect drawn = window->sceneItem().drawnRegion().boundingRect();
    return QRect(drawn.center().x() - 235, drawn.bottom() + 1 - 470 + 12, 470, 28);
  };
  // The rows of `shot` holding anything lighter than the body's fill (41, 41, 41), faded text
  // included, in the card's columns, the header's buttons aside: the pager's 52 points at the
  // left and the close button's 28 at the right.
  const auto textRows = [&](const QImage& shot, int top, int bottom) {
    const QPoint origin = below->rootPosition(pillId());
    const QRect row = header();
    std::vector<int> rows;
    for (int y = top; y <= bottom; ++y)
      for (int x = row.left() + 12 + 52 + 4; x < row.right() - 12 - 28 - 4; ++x)
        if (qGray(shot.pixel(origin + QPoint(x, y))) > 46) {
          rows.push_back(y);
          break;
        }
    return rows;
  };
  // Pixels of the pager's place that are not the body's fill (41, 41, 41).
  const auto pagerPixels = [&](const QImage& shot) {
    const QPoint origin = below->rootPosition(pillId());
    const QRect row = header();
    int drawn = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left() + 12; x < row.left() + 12 + 52; ++x)
        drawn += qGray(shot.pixel(origin + QPoint(x, y))) > 48;
    return drawn;
  };

  // Streamed, the card follows the newest line: the first ones scroll up under the header.
  for (int step = 1; step <= 24; step += 3) {
    for (int i = step; i < step + 3; ++i)
      text += "\n\n**Step " + std::to_string(i) +
              ":** check the warehouse totals against the quarterly figures, then note what changed.";
    change([&](PillInputs& inputs) {
      inputs.assistantTurnAnswerState =
          ::tavrin::ask::AssistantTurnAnswerState{"S", "Ask", "Ask", text, {}, false, {message("M1")}};
      inputs.hasAssistantAnswer = true;
    });
  }
  ASSERT_TRUE(settle());
  pump(300ms);
  const QImage one = screen("answer-scrolled-one-exchange");
  ASSERT_FALSE(one.isNull());
  const QRect row = header();
  ASSERT_GT(window->sceneItem().answerContent()->height(), 600) << "the answer is longer than the card";
  // The body's text, from the card's top (its outline's rows aside) down to the footer's fade:
  // none in the header's row.
  const auto rows = textRows(one, row.top() - 10, row.top() - 12 + 415 - 68);
  ASSERT_FALSE(rows.empty()) << "no text drawn";
  EXPECT_GE(rows.front(), row.bottom()) << "text drawn under the header's buttons";
  EXPECT_GT(rows.back() - rows.front(), 200) << "the text fills the body";
  EXPECT_EQ(pagerPixels(one), 0) << "a pager drawn for one exchange";

  change([&](PillInputs& inputs) {
    inputs.assistantTurnAnswerState = ::tavrin::ask::AssistantTurnAnswerState{
        "S", "Ask", "Ask", text, {}, false, {message("M1"), message("M2")}};
  });
  ASSERT_TRUE(settle());
  pump(300ms);
  const QImage two = screen("answer-scrolled-two-exchanges");
  ASSERT_FALSE(two.isNull());
  EXPECT_GT(pagerPixels(two), 100) << "no pager for two exchanges";
  EXPECT_TRUE(textRows(two, row.top(), row.bottom()).empty()) << "text drawn under the header's buttons";
}

INSTANTIATE_TEST_SUITE_P(CompositingManager, PillOnScreenTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Running" : "Absent"; });

// The app state with the real panel on the desktop and a window below it.
class AppStatePillDesktopTest : public PillDesktopTest {
 protected:
  // The app state made from the kit, ready, with the panel made for it and its neighbours.
  void makeStateWithPanel() {
    state = kit.make();
    state->setSessionNeighbours(neighbours);
    app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
    window = makeFloatingPill(*state, kit.main, foundation::DiagnosticLog::shared(), {});
    state->pillPresenter().setPillWindow(window);
  }
  void releaseStateAndPanel() {
    if (state) state->pillPresenter().setPillWindow(nullptr);
    state.reset();
    window.reset();
    kit.main.advance(10s);
    below.reset();
  }
  // Runs Qt's events and lets other threads post to the virtual main loop until `done`
  // holds, at most `rounds` of 10 ms.
  template <class Condition>
  bool waitFor(Condition done, int rounds = 300) {
    for (int i = 0; i < rounds; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      kit.main.advance(10ms);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  app::testing::AppStateKit kit{"pill-desktop"};
  std::shared_ptr<app::testing::RecordingNeighbours> neighbours =
      std::make_shared<app::testing::RecordingNeighbours>();
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<FloatingPillWindow> window;
  std::unique_ptr<BelowWindow> below;
};

// A screen reader reads what the pill shows: its window's accessible name and description
// follow the resting pill, an error card and an answer card, whose answer it reads through the
// text of an element of its own, here and over the bus.
TEST_F(FloatingPillWindowTest, AScreenReaderReadsTheCardThePillShows) {
  installPillAccessibility();
  window->orderFront();
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(window.get());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->role(), QAccessible::Window);
  const auto reads = [&](const QString& name, const QString& description) {
    return waitFor([&] {
      return element->text(QAccessible::Name) == name &&
             element->text(QAccessible::Description) == description;
    });
  };
  EXPECT_TRUE(reads(QStringLiteral("Tavrin"), QString()));
  change([](PillInputs& inputs) {
    inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed,
                                               "Couldn\u2019t insert", "The text is on the clipboard.");
  });
  EXPECT_TRUE(reads(QStringLiteral("Couldn\u2019t insert"), QStringLiteral("The text is on the clipboard.")));
  change([](PillInputs& inputs) {
    inputs.pillErrorState.reset();
    ::tavrin::ask::AssistantTurnAnswerMessage message;
    message.id = "M1";
    message.assistantText = "Paris is the capital.";
    message.kind = backend::TavrinAskDraftKind::answer;
    inputs.assistantTurnAnswerState = ::tavrin::ask::AssistantTurnAnswerState{
        "S", "Ask", "Ask", "Paris is the capital.", {}, false, {message}};
    inputs.hasAssistantAnswer = true;
  });
  EXPECT_TRUE(reads(QStringLiteral("Ask"), QString()));
  const auto answerText = [&] {
    for (int i = 0; i < element->childCount(); ++i)
      if (QAccessibleInterface* child = element->child(i); child->textInterface())
        return child->textInterface()->text(0, -1);
    return QString();
  };
  EXPECT_TRUE(waitFor([&] { return answerText() == QStringLiteral("Paris is the capital."); }));
  // And so does the accessibility bus.
  const auto session = platform::AtspiSession::start();
  ASSERT_TRUE(session) << "the accessibility bus did not answer";
  EXPECT_TRUE(platform::becomesAtspiElement(*session, {"frame", "Ask", ""}));
  EXPECT_EQ(platform::atspiTextOf(*session, {"paragraph", "", std::nullopt}), "Paris is the capital.");
}

// A screen reader hears the card's elements come and go and what changes in them, and an answer
// streaming in once, when it is complete.
TEST_F(FloatingPillWindowTest, AScreenReaderHearsTheCardChangeAndAStreamedAnswerOnceComplete) {
  const auto session = platform::AtspiSession::start();
  ASSERT_TRUE(session) << "the accessibility bus did not answer";
  platform::AtspiEventRecorder recorder(
      *session, {"object:children-changed", "object:text-changed", "object:property-change:accessible-name"});
  window->orderFront();
  pump(500ms);
  const auto heard = [&](const std::string& type, const std::string& name) {
    const auto events = recorder.heard();
    return std::ranges::count_if(events, [&](const platform::AtspiHeardEvent& event) {
      return event.type == type && event.name == name;
    });
  };
  // A child removed can no longer say its name: it is known by the path it was added with.
  const auto heardRemoved = [&](const std::string& name) {
    const auto events = recorder.heard();
    return std::ranges::count_if(events, [&](const platform::AtspiHeardEvent& removed) {
      return removed.type == "object:children-changed:remove" &&
             std::ranges::any_of(events, [&](const platform::AtspiHeardEvent& added) {
               return added.type == "object:children-changed:add" && added.name == name &&
                      added.path == removed.path;
             });
    });
  };
  const auto heardText = [&] {
    std::vector<std::string> texts;
    for (const auto& event : recorder.heard())
      if (event.type.starts_with("object:text-changed")) texts.push_back(event.type + " " + event.text);
    return texts;
  };
  ::tavrin::ask::AssistantTurnAnswerMessage message;
  message.id = "M1";
  message.userText = "Where is Paris?";
  message.kind = backend::TavrinAskDraftKind::answer;
  change([&](PillInputs& inputs) {
    inputs.assistantTurnAnswerState =
        ::tavrin::ask::AssistantTurnAnswerState{"S", "Ask", "Ask", "", {}, false, {message}};
    inputs.hasAssistantAnswer = true;
    ::tavrin::ask::AssistantTurnFollowUpState responding;
    responding.phase = ::tavrin::ask::AssistantTurnFollowUpPhase::responding;
    inputs.assistantTurnFollowUpState = responding;
  });
  EXPECT_TRUE(waitFor([&] { return heard("object:children-changed:add", "Generating Ask draft") == 1; }));
  for (const char* streamed :
       {"**Paris** is", "**Paris** is the capital", "**Paris** is the capital of *France*."})
    change(
        [&](PillInputs& inputs) { inputs.assistantTurnAnswerState->messages[0].assistantText = streamed; });
  EXPECT_TRUE(waitFor([&] { return heardRemoved("Generating Ask draft") == 1; }));
  pump(500ms);
  EXPECT_TRUE(heardText().empty()) << "the answer was told piece by piece";

  change([](PillInputs& inputs) { inputs.assistantTurnFollowUpState.reset(); });
  EXPECT_TRUE(waitFor([&] { return heard("object:children-changed:add", "Copy") == 1; }));
  EXPECT_TRUE(waitFor([&] {
    return heardText() ==
           std::vector<std::string>{"object:text-changed:insert Paris is the capital of France."};
  })) << ::testing::PrintToString(heardText());

  // Copy, pressed as a screen reader presses it, says that it copied.
  ASSERT_TRUE(platform::pressAtspiElement(*session, {"push button", "Copy", std::nullopt}, ::getpid()));
  EXPECT_TRUE(waitFor([&] { return heard("object:property-change:accessible-name", "Copied") == 1; }));

  change([](PillInputs& inputs) {
    inputs.assistantTurnAnswerState.reset();
    inputs.hasAssistantAnswer = false;
  });
  EXPECT_TRUE(waitFor([&] { return heardRemoved("Close Ask draft") == 1; }));
  EXPECT_TRUE(waitFor([&] { return heard("object:property-change:accessible-name", "Tavrin") == 1; }));
}

// The user typing into another window: an error card takes the keyboard by itself, its keys
// reach it, and the keyboard goes back to the window the user typed in when the card goes,
// with the pill shown at rest or hidden.
class PillReviewFocusTest : public AppStatePillDesktopTest {
 protected:
  void SetUp() override {
    AppStatePillDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    foundation::runAndCollect("/usr/bin/xdotool", {"mousemove", "0", "0"});
    below = std::make_unique<BelowWindow>();
    ASSERT_TRUE(waitFor([&] {
      below->activate();
      return below->activeWindow() == below->id();
    }));
    kit.application->active = true;
    makeStateWithPanel();
  }
  void TearDown() override { releaseStateAndPanel(); }

  std::uint32_t pillId() { return static_cast<std::uint32_t>(window->winId()); }
  bool panelHasTheKeyboard() { return below->activeWindow() == pillId() && window->isKeyWindow(); }
  bool belowHasTheKeyboard() { return below->activeWindow() == below->id(); }
  static void key(const char* name) { foundation::runAndCollect("/usr/bin/xdotool", {"key", name}); }
};

TEST_F(PillReviewFocusTest, AnErrorCardTakesTheKeysItShowsAndGivesThemBack) {
  for (const bool pillVisibleAtRest : {false, true}) {
    SCOPED_TRACE(pillVisibleAtRest ? "pill shown at rest" : "pill hidden at rest");
    state->setPillVisible(pillVisibleAtRest);
    ASSERT_TRUE(waitFor([&] { return belowHasTheKeyboard(); }));

    // Escape dismisses the card, and the window typed in has the keyboard again.
    state->pillPresenter().presentPillError(app::pill_errors::insertionFailed());
    ASSERT_TRUE(waitFor([&] { return panelHasTheKeyboard(); })) << "the card did not take the keyboard";
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !state->pillPresenter().pillErrorState().get(); }))
        << "Escape did not reach the card";
    EXPECT_TRUE(waitFor([&] { return belowHasTheKeyboard(); })) << "the keyboard did not come back";
    EXPECT_EQ(window->isVisible(), pillVisibleAtRest);

    // Return retries, and the keyboard is back while the retried transcription runs.
    app::CaptureSessionTestKit::progress(state->captureSession()).pendingRetryAudio =
        std::vector<float>(16000, 0.0F);
    state->pillPresenter().presentPillError(app::pill_errors::transcriptionFailed());
    ASSERT_TRUE(waitFor([&] { return panelHasTheKeyboard(); })) << "the card did not take the keyboard";
    key("Return");
    ASSERT_TRUE(waitFor([&] { return state->captureSession().state().get() == app::State::transcribing; }))
        << "Return did not reach the card";
    EXPECT_TRUE(waitFor([&] { return belowHasTheKeyboard(); })) << "the keyboard stayed with the pill";
    EXPECT_EQ(state->captureSession().state().get(), app::State::transcribing);
    EXPECT_EQ(neighbours->handOffs.size(), 1U);
    neighbours->handOffs.clear();
    app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
    kit.main.runUntilIdle();
  }
}

// The display split into a left and a right monitor (xrandr's monitors, which Qt reads as
// two screens) and the app state with the desktop's key listener and the real panel.
class PillPinningTest : public AppStatePillDesktopTest {
 protected:
  void SetUp() override {
    AppStatePillDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    const int half = whole.width() / 2;
    const std::string size = std::to_string(half) + "/300x" + std::to_string(whole.height()) + "/200";
    xrandr({"--setmonitor", "tavrin-left", size + "+0+0", "screen"});
    xrandr({"--setmonitor", "tavrin-right", size + "+" + std::to_string(half) + "+0", "none"});
    ASSERT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 2; }));
    below = std::make_unique<BelowWindow>();
    kit.services.hotkeyTapFactory = {};
    kit.services.recorder = std::make_shared<app::testing::ScriptedAudioRecording>();
    const auto microphone = app::testing::testInputDevice(1, "Built-in Microphone", true, false);
    kit.devices->setDevices({microphone}, microphone.id);
    makeStateWithPanel();
    state->shortcuts().installHotkeyHandlers();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
  }
  void TearDown() override {
    if (state) {
      xdotool({"keyup", "Super_R"});  // a failed row may leave it held for the tests after
      state->shortcuts().hotkeyManager().stopListening();
    }
    releaseStateAndPanel();
    if (QGuiApplication::screens().size() < 2) return;
    xrandr({"--delmonitor", "tavrin-right"});
    xrandr({"--delmonitor", "tavrin-left"});
    EXPECT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 1; }));
  }

  static void xrandr(const std::vector<std::string>& arguments) {
    EXPECT_EQ(foundation::runAndCollect("/usr/bin/xrandr", arguments).exitStatus, 0) << arguments.front();
  }
  static void xdotool(const std::vector<std::string>& arguments) {
    EXPECT_EQ(foundation::runAndCollect("/usr/bin/xdotool", arguments).exitStatus, 0) << arguments.front();
  }
  static QScreen* screenNamed(const char* name) {
    for (QScreen* screen : QGuiApplication::screens())
      if (screen->name() == QLatin1String(name)) return screen;
    return nullptr;
  }
  // The bottom centre of `screen`'s visible area, 4 px above its edge.
  static QPoint panelPlaceOn(const QScreen& screen) {
    const QRect visible = screen.availableGeometry();
    return {visible.x() + (visible.width() - static_cast<int>(kPanelSize)) / 2,
            visible.bottom() + 1 - 4 - static_cast<int>(kPanelSize)};
  }
};

TEST_F(PillPinningTest, AKeyPressPlacesThePanelOnTheMonitorUnderTheMouse) {
  for (const char* monitor : {"tavrin-right", "tavrin-left"}) {
    SCOPED_TRACE(monitor);
    QScreen* screen = screenNamed(monitor);
    ASSERT_NE(screen, nullptr);
    const QPoint expected = panelPlaceOn(*screen);
    xdotool({"mousemove", std::to_string(screen->geometry().center().x()), "300"});
    xdotool({"keydown", "Super_R"});
    ASSERT_TRUE(waitFor([&] { return state->captureSession().state().get() == app::State::recording; }));
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    EXPECT_EQ(window->screen(), screen);
    const auto pill = static_cast<std::uint32_t>(window->winId());
    EXPECT_TRUE(waitFor([&] { return below->rootPosition(pill) == expected; }))
        << "at " << below->rootPosition(pill).x() << "," << below->rootPosition(pill).y() << ", expected "
        << expected.x() << "," << expected.y();
    state->captureSession().cancelRecording();
    xdotool({"keyup", "Super_R"});
    ASSERT_TRUE(waitFor(
        [&] { return state->captureSession().state().get() == app::State::ready && !window->isVisible(); }));
  }
}

}  // namespace
}  // namespace tavrin::ui::pill
