#include "platform/atspi/QtAtspiPropertyCalls.h"

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

// QtDBus exports it for its own tools; no public header declares it. Its hooks see every
// method call that reaches the process, on the main thread, before the call is handled.
using QDBusSpyHook = void (*)(const QDBusMessage&);
extern void qDBusAddSpyHook(QDBusSpyHook);

namespace tavrin::platform {
namespace {

// The interface, then the property's name: what the bridge reads of every property call.
constexpr qsizetype kArgumentsTheBridgeReads = 2;

void padAtspiPropertyCall(const QDBusMessage& message) {
  if (message.type() != QDBusMessage::MethodCallMessage ||
      message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
      !message.path().startsWith(QLatin1String("/org/a11y/atspi/")))
    return;
  QList<QVariant> arguments = message.arguments();
  if (arguments.size() >= kArgumentsTheBridgeReads) return;
  while (arguments.size() < kArgumentsTheBridgeReads) arguments.append(QString());
  // The hook is handed the very message the bridge handles next, and setting its arguments
  // changes that shared message: Qt gives no other way in.
  const_cast<QDBusMessage&>(message).setArguments(arguments);
}

}  // namespace

void guardAtspiPropertyCalls() {
  static const bool installed = [] {
    qDBusAddSpyHook(padAtspiPropertyCall);
    return true;
  }();
  (void)installed;
}

}  // namespace tavrin::platform
