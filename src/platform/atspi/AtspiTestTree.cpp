#include "platform/atspi/AtspiTestTree.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "platform/atspi/AtspiObjects.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

std::string atspiTreeText(gchar* text) {
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

bool atspiMatches(AtspiAccessible* object, const AtspiExpectedElement& expected) {
  GError* error = nullptr;
  const bool matches =
      (!expected.roleName ||
       atspiTreeText(atspi_accessible_get_role_name(object, &error)) == *expected.roleName) &&
      atspiTreeText(atspi_accessible_get_name(object, &error)) == expected.name &&
      (!expected.description ||
       atspiTreeText(atspi_accessible_get_description(object, &error)) == *expected.description);
  g_clear_error(&error);
  return matches;
}

bool atspiShowing(AtspiAccessible* object) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return showing;
}

// Depth-first below `object`, where `act` takes a match and says whether the search ends
// (AT-SPI thread only).
bool atspiTreeHas(AtspiAccessible* object, const AtspiExpectedElement& expected, int depth,
                  const std::function<bool(AtspiAccessible*)>& act) {
  if (!object || depth > 12) return false;
  if (atspiMatches(object, expected) && act(object)) return true;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    g_clear_error(&error);
    const bool found = atspiTreeHas(child, expected, depth + 1, act);
    if (child) g_object_unref(child);
    if (found) return true;
  }
  return false;
}

// One walk of the process's tree, given up to `wait`: a walk makes a few bus calls per element,
// and an app whose threads are all busy (a sanitized build warming its models on a two-core
// machine) answers each slowly, so a short bound would give up on every walk in turn.
bool processHas(AtspiSession& session, const AtspiExpectedElement& expected, pid_t processID,
                const std::function<bool(AtspiAccessible*)>& act, std::chrono::milliseconds wait) {
  // Copies: a job that outlives its time-out still runs on the session's thread after we return.
  const auto found = session.thread().callWithBusTimeout(wait, [expected, processID, act] {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    bool result = false;
    for (gint i = 0; i < count && !result; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
      g_clear_error(&error);
      if (!application) continue;
      const guint pid = atspi_accessible_get_process_id(application, &error);
      g_clear_error(&error);
      if (static_cast<pid_t>(pid) == processID) result = atspiTreeHas(application, expected, 0, act);
      g_object_unref(application);
    }
    g_object_unref(desktop);
    return result;
  });
  return found.value_or(false);
}

// Asks until `act` took a match of the process, for 90 s, while the Qt loop runs: a sanitized
// app starting its web views on a busy machine answers its first tree walks slowly.
bool untilActedOn(AtspiSession& session, const AtspiExpectedElement& expected, pid_t process,
                  const std::function<bool(AtspiAccessible*)>& act) {
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto asking = std::async(std::launch::async, [&] {
      return processHas(session, expected, process, act, std::max(left, 2000ms));
    });
    while (asking.wait_for(10ms) != std::future_status::ready) QCoreApplication::processEvents();
    if (asking.get()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return false;
}

}  // namespace

bool becomesAtspiElement(AtspiSession& session, const AtspiExpectedElement& expected,
                         std::optional<int> processID) {
  const pid_t process = processID ? static_cast<pid_t>(*processID) : getpid();
  return untilActedOn(session, expected, process, [](AtspiAccessible*) { return true; });
}

bool pressAtspiElement(AtspiSession& session, const AtspiExpectedElement& expected, int processID) {
  return untilActedOn(session, expected, static_cast<pid_t>(processID), [](AtspiAccessible* object) {
    if (!atspiShowing(object)) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action) return false;
    GError* error = nullptr;
    const bool pressed = atspi_action_do_action(action, 0, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return pressed;
  });
}

std::optional<std::string> atspiTextOf(AtspiSession& session, const AtspiExpectedElement& expected,
                                       std::optional<int> processID) {
  const pid_t process = processID ? static_cast<pid_t>(*processID) : getpid();
  // Shared: a walk that outlives its time-out still runs on the session's thread after we return.
  auto text = std::make_shared<std::optional<std::string>>();
  const bool found = untilActedOn(session, expected, process, [text](AtspiAccessible* object) {
    AtspiText* readable = atspi_accessible_get_text_iface(object);
    if (!readable) return false;
    GError* error = nullptr;
    gchar* characters = atspi_text_get_text(readable, 0, -1, &error);
    g_object_unref(readable);
    if (error || !characters) {
      g_clear_error(&error);
      g_free(characters);
      return false;
    }
    *text = atspiTreeText(characters);
    return true;
  });
  return found ? *text : std::nullopt;
}

struct AtspiEventRecorder::Listening {
  std::vector<std::string> kinds;
  AtspiEventListener* listener = nullptr;  // AT-SPI thread only
  mutable std::mutex lock;
  std::vector<AtspiHeardEvent> heard;  // guarded by lock

  static void hear(AtspiEvent* event, void* data) {
    auto* listening = static_cast<Listening*>(data);
    AtspiHeardEvent heard{event->type ? event->type : "", {}, event->detail1, {}, {}};
    AtspiAccessible* subject = event->source;
    if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
      if (auto* child = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data))) subject = child;
    } else if (G_VALUE_HOLDS_STRING(&event->any_data)) {
      heard.text = g_value_get_string(&event->any_data) ? g_value_get_string(&event->any_data) : "";
    }
    GError* error = nullptr;
    if (subject) {
      heard.name = atspiTreeText(atspi_accessible_get_name(subject, &error));
      heard.path = ATSPI_OBJECT(subject)->path ? ATSPI_OBJECT(subject)->path : "";
    }
    g_clear_error(&error);
    {
      std::lock_guard guard(listening->lock);
      listening->heard.push_back(std::move(heard));
    }
    // Each event is handed to the listener to keep, so the listener frees it.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }
};

AtspiEventRecorder::AtspiEventRecorder(AtspiSession& session, std::vector<std::string> kinds)
    : session_(session), listening_(std::make_shared<Listening>()) {
  listening_->kinds = std::move(kinds);
  session_.thread().call([listening = listening_] {
    listening->listener = atspi_event_listener_new(Listening::hear, listening.get(), nullptr);
    for (const std::string& kind : listening->kinds)
      atspi_event_listener_register(listening->listener, kind.c_str(), nullptr);
    return true;
  });
}

AtspiEventRecorder::~AtspiEventRecorder() {
  // The listening state stays alive until the thread has let the listener go.
  session_.thread().post([listening = listening_] {
    if (!listening->listener) return;
    for (const std::string& kind : listening->kinds)
      atspi_event_listener_deregister(listening->listener, kind.c_str(), nullptr);
    g_object_unref(listening->listener);
    listening->listener = nullptr;
  });
}

std::vector<AtspiHeardEvent> AtspiEventRecorder::heard() const {
  std::lock_guard guard(listening_->lock);
  return listening_->heard;
}

void AtspiEventRecorder::forget() {
  std::lock_guard guard(listening_->lock);
  listening_->heard.clear();
}

std::optional<std::size_t> atspiElementsHeldOf(AtspiSession& session, int processID) {
  const auto held = session.thread().callWithBusTimeout(2000ms, [processID]() -> std::optional<std::size_t> {
    AtspiAccessible* application = atspi::applicationOf(processID);
    if (!application) return std::nullopt;
    // The library's table of the application's elements, by object path.
    const AtspiApplication* owner = application->parent.app;
    const std::size_t count = owner && owner->hash ? g_hash_table_size(owner->hash) : 0;
    g_object_unref(application);
    return count;
  });
  return held.value_or(std::nullopt);
}

std::optional<std::string> atspiPathOf(AtspiSession& session, const AtspiExpectedElement& expected,
                                       int processID) {
  // Shared: a walk that outlives its time-out still runs on the session's thread after we return.
  auto path = std::make_shared<std::optional<std::string>>();
  const bool found =
      untilActedOn(session, expected, static_cast<pid_t>(processID), [path](AtspiAccessible* object) {
        *path = object->parent.path;
        return true;
      });
  return found ? *path : std::nullopt;
}

std::map<std::string, std::string> atspiElementsOfferingEachInterface(AtspiSession& session, int processID) {
  const auto offering = session.thread().callWithBusTimeout(60000ms, [processID] {
    std::map<std::string, std::string> first;
    AtspiAccessible* application = atspi::applicationOf(processID);
    if (!application) return first;
    atspi::findInTree(application, [&first](AtspiAccessible* object) {
      GArray* interfaces = atspi_accessible_get_interfaces(object);
      for (guint i = 0; interfaces && i < interfaces->len; ++i) {
        gchar* name = g_array_index(interfaces, gchar*, i);
        first.emplace(name, object->parent.path);
        g_free(name);
      }
      if (interfaces) g_array_free(interfaces, TRUE);
      return false;
    });
    g_object_unref(application);
    return first;
  });
  return offering.value_or(std::map<std::string, std::string>{});
}

std::optional<std::string> callAtspiElementOf(AtspiSession& session, int processID, const AtspiCall& call) {
  const auto process = AtspiProcessCalls::of(session, processID);
  if (!process) return std::nullopt;
  return process->send(call, 10000ms).kind;
}

}  // namespace tavrin::platform
