"""A desktop portal of the tests' own: the FileChooser interface of
org.freedesktop.portal.Desktop on the session bus given, as the desktop's
portal offers it, answering each OpenFile call the way it is told to and
writing down what it was asked.

    fake_portal.py ADDRESS RECORD ANSWER [VERSION]

ANSWER: "chose URI" (response 0 with that URI), "cancel" (response 1),
"other" (response 2), "fail" (the call fails with a D-Bus error), or
"empty" (response 0 with no URI). VERSION is the interface's version
property (default 3, the first with the directory option). Each call becomes
a line of RECORD (JSON): the method, the sender, the parent window, the
title, the options. "ready" on standard output once the name is owned.

The Response signal goes out before the call's reply, as a portal may send
it: a caller that listens only once the reply is in misses it.
"""
import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.FileChooser"
XML = f"""
<node>
  <interface name="{INTERFACE}">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def plain(value):
    """A GLib.Variant's value as JSON takes it (byte strings as lists of bytes)."""
    if isinstance(value, bytes):
        return list(value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def main():
    address, record, answer = sys.argv[1:4]
    version = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def method_call(connection, sender, path, interface, method, parameters, invocation):
        parent, title, options = parameters.unpack()
        with open(record, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": method, "sender": sender, "parent_window": parent,
                                  "title": title, "options": plain(options),
                                  "option_types": {k: parameters.get_child_value(2).lookup_value(k, None)
                                                   .get_type_string() for k in options}}) + "\n")
        if answer == "fail":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the portal could not show a dialog")
            return
        token = options.get("handle_token", "t")
        handle = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        if answer.startswith("chose "):
            response, results = 0, {"uris": GLib.Variant("as", [answer[len("chose "):]])}
        elif answer == "empty":
            response, results = 0, {}
        else:
            response, results = {"cancel": 1, "other": 2}[answer], {}
        connection.emit_signal(None, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", version)

    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object(PATH, info, method_call, get_property, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE,
                          -1, None).unpack()[0]
    if owned != 1:
        print(f"could not own {NAME}: {owned}", flush=True)
        return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
