"""A file manager for tests (a python3-dbusmock template): ShowItems answers nothing, or
fails with org.freedesktop.DBus.Error.Failed when the parameter "fail" is true. The mock
interface's GetMethodCalls lists the calls it received."""

import dbus  # noqa: F401 (the failing body raises one of its exceptions)

BUS_NAME = "org.freedesktop.FileManager1"
MAIN_OBJ = "/org/freedesktop/FileManager1"
MAIN_IFACE = "org.freedesktop.FileManager1"
SYSTEM_BUS = False


def load(mock, parameters):
    body = ""
    if parameters.get("fail"):
        body = "raise dbus.exceptions.DBusException('cannot show', name='org.freedesktop.DBus.Error.Failed')"
    mock.AddMethods(MAIN_IFACE, [("ShowItems", "ass", "", body)])
