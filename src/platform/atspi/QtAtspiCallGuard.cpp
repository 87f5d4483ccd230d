#include "platform/atspi/QtAtspiCallGuard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atspi/AtspiArgumentCheck.h"
#include "platform/atspi/AtspiInterface.h"
#include "platform/atspi/QtAtspiTextAnswers.h"

// QtDBus exports it for its own tools; no public header declares it. Its hooks see every
// method call that reaches the process, on the main thread, before the call is handled.
using QDBusSpyHook = void (*)(const QDBusMessage&);
extern void qDBusAddSpyHook(QDBusSpyHook);

namespace tavrin::platform {
namespace {

// Where the bridge serves every element, on its own named connection to the accessibility bus.
const QString kElementsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kBridgeConnection = QStringLiteral("a11y");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The interfaces an element offers beyond Accessible and Component, as the bridge lists them.
struct Offer {
  std::string_view interface;
  bool (*offeredBy)(QAccessibleInterface*);
};
constexpr Offer kOffers[] = {
    {"org.a11y.atspi.Application",
     [](QAccessibleInterface* e) { return e->role() == QAccessible::Application; }},
    {"org.a11y.atspi.Action",
     [](QAccessibleInterface* e) { return e->actionInterface() || e->valueInterface(); }},
    {"org.a11y.atspi.Text", [](QAccessibleInterface* e) { return e->textInterface() != nullptr; }},
    {"org.a11y.atspi.EditableText",
     [](QAccessibleInterface* e) { return e->editableTextInterface() != nullptr; }},
    {"org.a11y.atspi.Value", [](QAccessibleInterface* e) { return e->valueInterface() != nullptr; }},
    {"org.a11y.atspi.Table", [](QAccessibleInterface* e) { return e->tableInterface() != nullptr; }},
};

bool offers(QAccessibleInterface* element, std::string_view interface) {
  for (const Offer& offer : kOffers)
    if (offer.interface == interface) return offer.offeredBy(element);
  return true;
}

// The element a path names, found as the bridge finds it.
QAccessibleInterface* elementAt(const QString& path) {
  if (path == kRootPath) return QAccessible::queryAccessibleInterface(qApp);
  if (!path.startsWith(kElementsPath + u'/')) return nullptr;
  bool isNumber = false;
  const QAccessible::Id id = QStringView(path).sliced(kElementsPath.size() + 1).toUInt(&isNumber);
  return isNumber ? QAccessible::accessibleInterface(id) : nullptr;
}

// How many actions the bridge lists for the element: the element's own, and raising and lowering
// its value where it has one.
qsizetype actionCountOf(QAccessibleInterface* element) {
  QStringList names;
  if (QAccessibleActionInterface* actions = element->actionInterface()) names = actions->actionNames();
  if (element->valueInterface())
    for (const QString& name :
         {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()})
      if (!names.contains(name)) names.append(name);
  return names.size();
}

// What the element holds now, which bounds the values of the call's arguments.
AtspiElementCounts countsOf(QAccessibleInterface* element) {
  AtspiElementCounts counts;
  counts.children = element->childCount();
  counts.actions = actionCountOf(element);
  if (QAccessibleTableInterface* table = element->tableInterface()) {
    counts.rows = table->rowCount();
    counts.columns = table->columnCount();
  }
  if (QAccessibleTextInterface* text = element->textInterface()) {
    counts.characters = text->characterCount();
    counts.selections = text->selectionCount();
  }
  return counts;
}

// The arguments as the check reads them; the signature matched the method's before.
AtspiArgumentValues valuesOf(const QList<QVariant>& arguments) {
  AtspiArgumentValues values;
  for (const QVariant& argument : arguments) {
    if (argument.metaType() == QMetaType::fromType<QString>())
      values.push_back(argument.toString().size());
    else
      values.push_back(argument.toLongLong());
  }
  return values;
}

// The arguments with the check's values in place of their numbers.
QList<QVariant> withValues(QList<QVariant> arguments, const AtspiArgumentValues& values) {
  for (qsizetype i = 0; i < arguments.size(); ++i)
    if (arguments[i].metaType() == QMetaType::fromType<int>()) arguments[i] = static_cast<int>(values[i]);
  return arguments;
}

// A call naming a row and a column, or a cell's index, names a cell that the table must have: the
// bridge reads it without asking. The indices are within the table's counts.
bool namesAMissingCell(QAccessibleInterface* element, const AtspiMethod& method,
                       const AtspiArgumentValues& values) {
  const auto kinds = method.argumentKinds();
  const auto at = [&](AtspiArgumentKind kind) {
    const auto found = std::find(kinds.begin(), kinds.end(), kind);
    return found == kinds.end() ? -1
                                : static_cast<int>(values[static_cast<std::size_t>(found - kinds.begin())]);
  };
  int row = at(AtspiArgumentKind::row);
  int column = at(AtspiArgumentKind::column);
  if (const int cell = at(AtspiArgumentKind::cellIndex); cell >= 0) {
    const int columns = element->tableInterface()->columnCount();
    row = cell / columns;
    column = cell % columns;
  }
  if (row < 0 || column < 0) return false;
  QAccessibleInterface* found = element->tableInterface()->cellAt(row, column);
  return !found || !found->tableCellInterface();
}

// The D-Bus signature of a variant's value.
QString signatureOf(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>())
    return qvariant_cast<QDBusArgument>(value).currentSignature();
  const char* signature = QDBusMetaType::typeToSignature(value.metaType());
  return signature ? QString::fromLatin1(signature) : QString();
}

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Where a call goes: to the bridge, answered here (QtAtspiTextAnswers), refused with an error
// answer, or left to QtDBus, which answers what the bridge does not serve (introspection, other
// interfaces) as it always has.
struct Verdict {
  enum class Route { bridge, answered, refused, qtDBus } route;
  QDBusError::ErrorType error = QDBusError::NoError;
  QString message;
  // For the bridge: the arguments it reads in place of the call's, clamped to the element; for
  // an answer here, the answer's.
  std::optional<QList<QVariant>> arguments;
};

Verdict routed(Verdict::Route route) { return {route, QDBusError::NoError, QString(), std::nullopt}; }

Verdict refused(QDBusError::ErrorType error, QString message) {
  return {Verdict::Route::refused, error, std::move(message), std::nullopt};
}

Verdict wrongSignature(const QString& method, std::string_view expected, const QString& given) {
  return refused(QDBusError::InvalidArgs, QStringLiteral("%1 takes arguments of signature \"%2\", not \"%3\"")
                                              .arg(method, text(expected), given));
}

Verdict notOffered(std::string_view interface) {
  return refused(QDBusError::UnknownInterface,
                 QStringLiteral("This element does not offer %1").arg(text(interface)));
}

// The bridge reads the interface and the property's name from a property call's arguments.
Verdict judgePropertyCall(const QDBusMessage& call, QAccessibleInterface* element) {
  const QString member = call.member();
  if (member == u"GetAll")
    return call.signature() == u"s"
               ? routed(Verdict::Route::qtDBus)
               : wrongSignature(kProperties + QStringLiteral(".GetAll"), "s", call.signature());
  const bool isSet = member == u"Set";
  if (!isSet && member != u"Get")
    return refused(QDBusError::UnknownMethod, QStringLiteral("%1 has no method %2").arg(kProperties, member));
  const std::string_view expected = isSet ? "ssv" : "ss";
  if (call.signature() != text(expected))
    return wrongSignature(kProperties + u'.' + member, expected, call.signature());
  const QList<QVariant> arguments = call.arguments();
  const AtspiInterface* interface = findAtspiInterface(arguments.at(0).toString().toStdString());
  if (!interface) return routed(Verdict::Route::qtDBus);
  const QString name = arguments.at(1).toString();
  const AtspiProperty* property = interface->property(name.toStdString());
  if (!property)
    return refused(QDBusError::UnknownProperty,
                   QStringLiteral("%1 has no property %2").arg(text(interface->name), name));
  if (isSet && !property->writable)
    return refused(QDBusError::PropertyReadOnly,
                   QStringLiteral("%1.%2 is read-only").arg(text(interface->name), name));
  if (isSet) {
    const QString given = signatureOf(qvariant_cast<QDBusVariant>(arguments.at(2)).variant());
    if (given != text(property->type))
      return wrongSignature(text(interface->name) + u'.' + name, property->type, given);
  }
  if (!offers(element, interface->name)) return notOffered(interface->name);
  return routed(Verdict::Route::bridge);
}

Verdict judge(const QDBusMessage& call) {
  QAccessibleInterface* element = elementAt(call.path());
  // The bridge answers nothing for a path that names no element.
  if (!element || !element->isValid()) return routed(Verdict::Route::qtDBus);
  if (call.interface() == kProperties) return judgePropertyCall(call, element);
  const AtspiInterface* interface = findAtspiInterface(call.interface().toStdString());
  if (!interface) return routed(Verdict::Route::qtDBus);
  const QString method = call.interface() + u'.' + call.member();
  const AtspiMethod* known = interface->method(call.member().toStdString());
  if (!known) return refused(QDBusError::UnknownMethod, QStringLiteral("There is no method %1").arg(method));
  const std::string signature = known->signature();
  if (call.signature() != text(signature)) return wrongSignature(method, signature, call.signature());
  if (!offers(element, interface->name)) return notOffered(interface->name);
  const QList<QVariant> arguments = call.arguments();
  const AtspiArgumentValues values = valuesOf(arguments);
  const AtspiArgumentCheck check = checkAtspiArguments(*known, values, countsOf(element));
  if (check.refused())
    return refused(QDBusError::InvalidArgs, QStringLiteral("%1: %2").arg(method, text(check.refusal)));
  if (auto answer = answerAtspiTextCall(element, interface->name, known->name, check.values))
    return {Verdict::Route::answered, QDBusError::NoError, QString(), std::move(answer)};
  if (!known->servedByTheBridge)
    return refused(QDBusError::NotSupported, QStringLiteral("%1 is not served here").arg(method));
  if (element->tableInterface() && namesAMissingCell(element, *known, check.values))
    return refused(QDBusError::InvalidArgs, QStringLiteral("%1: the table has no such cell").arg(method));
  Verdict verdict = routed(Verdict::Route::bridge);
  if (check.values != values) verdict.arguments = withValues(arguments, check.values);
  return verdict;
}

// The call with other arguments, still from its caller and awaiting its answer.
QDBusMessage withArguments(const QDBusMessage& call, const QList<QVariant>& arguments) {
  QDBusMessage copy = call;
  copy.setArguments(arguments);
  return copy;
}

// Takes the bridge's place on its connection and hands it the calls that pass.
class AtspiCallGuard final : public QDBusVirtualObject {
 public:
  explicit AtspiCallGuard(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

  QString introspect(const QString& path) const override { return bridge_->introspect(path); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const Verdict verdict = judge(message);
    switch (verdict.route) {
      case Verdict::Route::bridge:
        return bridge_->handleMessage(
            verdict.arguments ? withArguments(message, *verdict.arguments) : message, connection);
      case Verdict::Route::answered:
        connection.send(message.createReply(*verdict.arguments));
        return true;
      case Verdict::Route::refused:
        connection.send(message.createErrorReply(verdict.error, verdict.message));
        return true;
      case Verdict::Route::qtDBus:
        break;
    }
    return false;
  }

 private:
  QDBusVirtualObject* bridge_;  // the guard's parent
};

QPointer<AtspiCallGuard> installedGuard;

// The bridge registers its elements once it reaches the accessibility bus, at a time of its own
// choosing; every call from the bus passes here first (on the main thread, where the bridge
// lives), so the guard is in place before the bridge's first call is handled.
void standInFrontOfTheBridge(const QDBusMessage&) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  QDBusConnection bus(kBridgeConnection);
  if (!bus.isConnected()) return;
  auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(kElementsPath));
  if (!bridge || bridge == installedGuard.data()) return;
  bus.unregisterObject(kElementsPath);
  installedGuard = new AtspiCallGuard(bridge);
  if (bus.registerVirtualObject(kElementsPath, installedGuard, QDBusConnection::SubPath)) return;
  // Not expected; the elements stay on the bus unguarded rather than leave it.
  delete installedGuard;
  bus.registerVirtualObject(kElementsPath, bridge, QDBusConnection::SubPath);
}

}  // namespace

void guardAtspiCalls() {
  static const bool installed = [] {
    qDBusAddSpyHook(standInFrontOfTheBridge);
    return true;
  }();
  (void)installed;
}

}  // namespace tavrin::platform
