#include "platform/atspi/AtspiThread.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <future>
#include <string>

namespace tavrin::platform {

namespace {

constexpr int kAtspiTimeoutMs = static_cast<int>(AtspiThread::kCallBound.count());

// org.a11y.Status IsEnabled = true, as screen readers set it.
bool announceAssistiveTechnology() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  DBusMessage* message =
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  dbus_bool_t enabled = TRUE;
  DBusMessageIter args;
  DBusMessageIter variant;
  dbus_message_iter_init_append(message, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
  dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &enabled);
  dbus_message_iter_close_container(&args, &variant);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, 2000, &error);
  bool ok = reply != nullptr;
  if (reply) dbus_message_unref(reply);
  dbus_message_unref(message);
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return ok;
}

// libatspi subscribes at its start to every element's state, children and property changes
// on the whole bus, and keeps an object for each element such an event names for as long
// as its application runs: applications that build and drop elements (a list filled again,
// a window's content laid out anew) then grow this process by a few hundred bytes an
// element, without end. Those subscriptions only keep libatspi's own copies of element
// facts up to date, which this process never reads (it asks the element each time), so
// they are dropped; the listeners' own subscriptions (focus) are made apart and stay.
void unsubscribeFromEveryElementsChanges() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return;
  for (const char* member : {"StateChanged", "ChildrenChanged", "PropertyChange"}) {
    const std::string rule =
        std::string("type='signal',interface='org.a11y.atspi.Event.Object',member='") + member + "'";
    dbus_bus_remove_match(bus, rule.c_str(), nullptr);
  }
  dbus_connection_flush(bus);
}

gboolean runJob(gpointer data) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<AtspiThread> AtspiThread::start(std::function<void()> setUp) {
  if (!announceAssistiveTechnology()) return nullptr;
  std::unique_ptr<AtspiThread> thread(new AtspiThread());
  std::promise<bool> started;
  auto ready = started.get_future();
  thread->thread_ = std::thread([raw = thread.get(), setUp = std::move(setUp), &started]() mutable {
    raw->run(std::move(setUp), started);
  });
  if (!ready.get()) {
    thread->thread_.join();
    return nullptr;
  }
  return thread;
}

void AtspiThread::run(std::function<void()> setUp, std::promise<bool>& started) {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  if (atspi_init() > 1) {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    context_ = nullptr;
    started.set_value(false);
    return;
  }
  atspi_set_main_context(context_);
  atspi_set_timeout(kAtspiTimeoutMs, kAtspiTimeoutMs);
  unsubscribeFromEveryElementsChanges();
  if (setUp) setUp();
  loop_ = g_main_loop_new(context_, FALSE);
  started.set_value(true);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
}

void AtspiThread::post(std::function<void()> job) {
  g_main_context_invoke(context_, runJob, new std::function<void()>(std::move(job)));
}

AtspiThread::BusTimeout::BusTimeout(std::chrono::milliseconds timeout) {
  atspi_set_timeout(static_cast<gint>(timeout.count()), kAtspiTimeoutMs);
}

AtspiThread::BusTimeout::~BusTimeout() { atspi_set_timeout(kAtspiTimeoutMs, kAtspiTimeoutMs); }

AtspiThread::~AtspiThread() {
  post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_context_unref(context_);
}

}  // namespace tavrin::platform
