"""A settings portal for tests (a python3-dbusmock template): answers the appearance's
color-scheme, and GNOME's enable-animations when the parameter "enable-animations" is given,
through ReadOne and Read (only Read with the parameter "version": 1) and, on the mock
interface's SetColorScheme and SetEnableAnimations, changes them and emits SettingChanged."""

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False


def read_body(variant_level):
    return (
        "if tuple(args) == ('org.freedesktop.appearance', 'color-scheme'):\n"
        "    ret = dbus.UInt32(self.colorScheme, variant_level=%d)\n"
        "elif tuple(args) == ('org.gnome.desktop.interface', 'enable-animations') and "
        "self.enableAnimations is not None:\n"
        "    ret = dbus.Boolean(self.enableAnimations, variant_level=%d)\n"
        "else:\n"
        "    raise dbus.exceptions.DBusException('no such setting', name='org.freedesktop.portal.Error.NotFound')\n"
    ) % (variant_level, variant_level)


def load(mock, parameters):
    mock.colorScheme = dbus.UInt32(parameters.get("color-scheme", 0))
    mock.enableAnimations = parameters.get("enable-animations")
    methods = [("Read", "ss", "v", read_body(2))]
    if parameters.get("version", 2) >= 2:
        methods.append(("ReadOne", "ss", "v", read_body(1)))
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
    mock.AddMethod(
        MOCK_IFACE,
        "SetEnableAnimations",
        "b",
        "",
        "self.enableAnimations = args[0]\n"
        "self.EmitSignal('%s', 'SettingChanged', 'ssv', "
        "['org.gnome.desktop.interface', 'enable-animations', dbus.Boolean(args[0], variant_level=1)])" % MAIN_IFACE,
    )
