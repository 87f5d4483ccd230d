"""A settings portal for tests (a python3-dbusmock template): answers the appearance's
color-scheme through ReadOne and Read (only Read with the parameter "version": 1) and, on
the mock interface's SetColorScheme, changes it and emits SettingChanged."""

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False

NOT_FOUND = (
    "if tuple(args) != ('org.freedesktop.appearance', 'color-scheme'):\n"
    "    raise dbus.exceptions.DBusException('no such setting', name='org.freedesktop.portal.Error.NotFound')\n"
)


def load(mock, parameters):
    mock.colorScheme = dbus.UInt32(parameters.get("color-scheme", 0))
    methods = [("Read", "ss", "v", NOT_FOUND + "ret = dbus.UInt32(self.colorScheme, variant_level=2)")]
    if parameters.get("version", 2) >= 2:
        methods.append(("ReadOne", "ss", "v", NOT_FOUND + "ret = dbus.UInt32(self.colorScheme, variant_level=1)"))
    mock.AddMethods(MAIN_IFACE, methods)
    mock.AddMethod(
        MOCK_IFACE,
        "SetColorScheme",
        "u",
        "",
        "self.colorScheme = args[0]\n"
        "self.EmitSignal('%s', 'SettingChanged', 'ssv', "
        "['org.freedesktop.appearance', 'color-scheme', dbus.UInt32(args[0], variant_level=1)])" % MAIN_IFACE,
    )
