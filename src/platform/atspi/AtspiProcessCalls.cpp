#include "platform/atspi/AtspiProcessCalls.h"

#include <atspi/atspi.h>

#include <type_traits>

#include "platform/atspi/AtspiObjects.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {
namespace {

void appendRawArgument(DBusMessageIter* into, const AtspiArgument& argument) {
  std::visit(
      [&](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        int type = DBUS_TYPE_STRING;
        const char* signature = DBUS_TYPE_STRING_AS_STRING;
        if constexpr (std::is_same_v<Value, std::int32_t>) {
          type = DBUS_TYPE_INT32;
          signature = DBUS_TYPE_INT32_AS_STRING;
        } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
          type = DBUS_TYPE_UINT32;
          signature = DBUS_TYPE_UINT32_AS_STRING;
        } else if constexpr (std::is_same_v<Value, double>) {
          type = DBUS_TYPE_DOUBLE;
          signature = DBUS_TYPE_DOUBLE_AS_STRING;
        } else if constexpr (std::is_same_v<Value, bool>) {
          type = DBUS_TYPE_BOOLEAN;
          signature = DBUS_TYPE_BOOLEAN_AS_STRING;
        }
        // What libdbus reads for each type: a dbus_bool_t for a boolean, a pointer for a string.
        const auto write = [&](DBusMessageIter* iterator) {
          if constexpr (std::is_same_v<Value, bool>) {
            const dbus_bool_t flag = value;
            dbus_message_iter_append_basic(iterator, type, &flag);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            const char* characters = value.c_str();
            dbus_message_iter_append_basic(iterator, type, &characters);
          } else {
            dbus_message_iter_append_basic(iterator, type, &value);
          }
        };
        if (!argument.inVariant) return write(into);
        DBusMessageIter variant;
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &variant);
        write(&variant);
        dbus_message_iter_close_container(into, &variant);
      },
      argument.value);
}

// Every basic value from the iterator on, containers opened.
void readRawValues(DBusMessageIter* from, AtspiAnswer& answer) {
  for (int type; (type = dbus_message_iter_get_arg_type(from)) != DBUS_TYPE_INVALID;
       dbus_message_iter_next(from)) {
    if (dbus_type_is_container(type)) {
      DBusMessageIter inside;
      dbus_message_iter_recurse(from, &inside);
      readRawValues(&inside, answer);
      continue;
    }
    DBusBasicValue value{};
    dbus_message_iter_get_basic(from, &value);
    switch (type) {
      case DBUS_TYPE_STRING:
      case DBUS_TYPE_OBJECT_PATH:
      case DBUS_TYPE_SIGNATURE:
        answer.texts.emplace_back(value.str);
        break;
      case DBUS_TYPE_BOOLEAN:
        answer.numbers.push_back(value.bool_val);
        break;
      case DBUS_TYPE_BYTE:
        answer.numbers.push_back(value.byt);
        break;
      case DBUS_TYPE_INT16:
        answer.numbers.push_back(value.i16);
        break;
      case DBUS_TYPE_UINT16:
        answer.numbers.push_back(value.u16);
        break;
      case DBUS_TYPE_INT32:
        answer.numbers.push_back(value.i32);
        break;
      case DBUS_TYPE_UINT32:
        answer.numbers.push_back(value.u32);
        break;
      case DBUS_TYPE_INT64:
      case DBUS_TYPE_UINT64:
        answer.numbers.push_back(value.i64);
        break;
      default:
        break;
    }
  }
}

AtspiAnswer sendRaw(DBusConnection* bus, const char* busName, const AtspiCall& call, int limitMs) {
  DBusMessage* message =
      dbus_message_new_method_call(busName, call.path.c_str(), call.interface.c_str(), call.member.c_str());
  DBusMessageIter arguments;
  dbus_message_iter_init_append(message, &arguments);
  for (const AtspiArgument& argument : call.arguments) appendRawArgument(&arguments, argument);
  DBusError error;
  dbus_error_init(&error);
  const auto sent = std::chrono::steady_clock::now();
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, limitMs, &error);
  AtspiAnswer answer;
  answer.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  answer.kind = reply ? std::string("reply") : std::string(error.name ? error.name : kAtspiNoReply);
  if (reply) {
    DBusMessageIter values;
    if (dbus_message_iter_init(reply, &values)) readRawValues(&values, answer);
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  dbus_message_unref(message);
  return answer;
}

}  // namespace

std::unique_ptr<AtspiProcessCalls> AtspiProcessCalls::of(AtspiSession& session, int processID) {
  const auto application = session.thread().callWithBusTimeout(
      std::chrono::milliseconds(15000), [processID] { return atspi::applicationOf(processID); });
  if (!application || !*application) return nullptr;
  return std::unique_ptr<AtspiProcessCalls>(
      new AtspiProcessCalls(session, std::make_unique<AtspiObjectRef>(*application, session.weakThread())));
}

AtspiProcessCalls::AtspiProcessCalls(AtspiSession& session, std::unique_ptr<AtspiObjectRef> application)
    : session_(session), application_(std::move(application)) {}

AtspiProcessCalls::~AtspiProcessCalls() = default;

AtspiAnswer AtspiProcessCalls::send(const AtspiCall& call, std::chrono::milliseconds limit) const {
  AtspiAccessible* application = application_->get();
  const auto answer = session_.thread().callWithBusTimeout(limit, [application, call, limit] {
    const AtspiApplication* owner = application->parent.app;
    if (!owner || !owner->bus || !owner->bus_name) return AtspiAnswer{kAtspiNoReply, {}, {}, {}};
    return sendRaw(owner->bus, owner->bus_name, call, static_cast<int>(limit.count()));
  });
  return answer.value_or(AtspiAnswer{kAtspiNoReply, limit, {}, {}});
}

}  // namespace tavrin::platform
