#include "platform/x11/X11DisplayWakeWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace tavrin::platform {

namespace {

struct Watch {
  xcb_connection_t* connection = nullptr;
  int stopSignal = -1;
  std::thread thread;
  ~Watch() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = write(stopSignal, &one, sizeof one);
      thread.join();
    }
    if (stopSignal >= 0) close(stopSignal);
    if (connection) xcb_disconnect(connection);
  }
};

// The first event code of the extension, or none when the server lacks it.
std::optional<std::uint8_t> selectScreenSaverNotify(xcb_connection_t* connection) {
  const auto* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
  if (!extension || !extension->present) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return std::nullopt;
  const auto cookie =
      xcb_screensaver_select_input_checked(connection, screen->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
  if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
    std::free(error);
    return std::nullopt;
  }
  return extension->first_event;
}

void run(Watch& watch, std::uint8_t firstEvent, const std::function<void()>& onWake) {
  pollfd fds[2] = {{xcb_get_file_descriptor(watch.connection), POLLIN, 0}, {watch.stopSignal, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(watch.connection)) {
      const bool notify = (event->response_type & 0x7F) == firstEvent + XCB_SCREENSAVER_NOTIFY;
      const bool turnedOff = notify && reinterpret_cast<xcb_screensaver_notify_event_t*>(event)->state ==
                                           XCB_SCREENSAVER_STATE_OFF;
      std::free(event);
      if (turnedOff) onWake();
    }
    if (xcb_connection_has_error(watch.connection)) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

}  // namespace

runtime::Subscription observeX11DisplayWake(const std::string& displayName, std::function<void()> onWake) {
  auto watch = std::make_shared<Watch>();
  watch->connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
  if (xcb_connection_has_error(watch->connection)) return {};
  const auto firstEvent = selectScreenSaverNotify(watch->connection);
  if (!firstEvent) return {};
  xcb_flush(watch->connection);
  watch->stopSignal = eventfd(0, EFD_CLOEXEC);
  if (watch->stopSignal < 0) return {};
  watch->thread = std::thread([raw = watch.get(), firstEvent = *firstEvent, onWake = std::move(onWake)] {
    run(*raw, firstEvent, onWake);
  });
  // Dropping the subscription stops and joins the thread.
  return runtime::Subscription(
      [held = std::make_shared<std::shared_ptr<Watch>>(std::move(watch))] { held->reset(); });
}

}  // namespace tavrin::platform
