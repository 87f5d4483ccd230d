#include "platform/x11/X11EventWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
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

void runWatch(Watch& watch, std::uint8_t firstEvent,
              const std::function<void(const xcb_generic_event_t&, std::uint8_t)>& onEvent) {
  pollfd fds[2] = {{xcb_get_file_descriptor(watch.connection), POLLIN, 0}, {watch.stopSignal, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(watch.connection)) {
      onEvent(*event, firstEvent);
      std::free(event);
    }
    if (xcb_connection_has_error(watch.connection)) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

}  // namespace

runtime::Subscription watchX11Events(
    const std::string& displayName,
    const std::function<std::optional<std::uint8_t>(xcb_connection_t&)>& select,
    std::function<void(const xcb_generic_event_t&, std::uint8_t)> onEvent) {
  auto watch = std::make_shared<Watch>();
  watch->connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
  if (xcb_connection_has_error(watch->connection)) return {};
  const auto firstEvent = select(*watch->connection);
  if (!firstEvent) return {};
  xcb_flush(watch->connection);
  watch->stopSignal = eventfd(0, EFD_CLOEXEC);
  if (watch->stopSignal < 0) return {};
  watch->thread = std::thread([raw = watch.get(), firstEvent = *firstEvent, onEvent = std::move(onEvent)] {
    runWatch(*raw, firstEvent, onEvent);
  });
  return runtime::Subscription(
      [held = std::make_shared<std::shared_ptr<Watch>>(std::move(watch))] { held->reset(); });
}

}  // namespace tavrin::platform
