#include "platform/atspi/AtspiSession.h"

#include <atspi/atspi.h>

#include "platform/atspi/AtspiObjects.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {

namespace {
constexpr const char* kFocusEvent = "object:state-changed:focused";
}

struct AtspiSession::Focus {
  AtspiAccessible* tracked = nullptr;      // AT-SPI thread only: the element that last gained focus
  AtspiEventListener* listener = nullptr;  // AT-SPI thread only

  static void changed(AtspiEvent* event, void* data) {
    auto* focus = static_cast<Focus*>(data);
    if (event->detail1 == 1 && event->source) {
      if (focus->tracked) g_object_unref(focus->tracked);
      focus->tracked = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    }
    // Each event is handed to the listener to keep, so the listener frees it.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }
};

AtspiSession::AtspiSession() : focus_(std::make_unique<Focus>()) {}

std::shared_ptr<AtspiSession> AtspiSession::start() {
  std::shared_ptr<AtspiSession> session(new AtspiSession());
  session->thread_ = AtspiThread::start([focus = session->focus_.get()] {
    focus->listener = atspi_event_listener_new(Focus::changed, focus, nullptr);
    atspi_event_listener_register(focus->listener, kFocusEvent, nullptr);
  });
  if (!session->thread_) return nullptr;
  return session;
}

AtspiSession::~AtspiSession() {
  if (!thread_) return;
  thread_->call([focus = focus_.get()] {
    atspi_event_listener_deregister(focus->listener, kFocusEvent, nullptr);
    g_object_unref(focus->listener);
    if (focus->tracked) g_object_unref(focus->tracked);
    focus->tracked = nullptr;
    return true;
  });
  // Joins the thread here, never on the thread itself.
  thread_.reset();
}

AtspiAccessible* AtspiSession::focusedObject(std::optional<std::int32_t> pid) const {
  AtspiAccessible* tracked = focus_->tracked;
  if (tracked && (!pid || atspi::processOf(tracked) == pid) && atspi::isFocused(tracked))
    return static_cast<AtspiAccessible*>(g_object_ref(tracked));
  if (!pid) return nullptr;
  AtspiAccessible* app = atspi::applicationOf(*pid);
  if (!app) return nullptr;
  AtspiAccessible* focused = atspi::findInTree(app, atspi::isFocused);
  g_object_unref(app);
  return focused;
}

}  // namespace tavrin::platform
