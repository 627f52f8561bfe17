#!/usr/bin/python3
# Owns a name on the session bus and answers no call made to it: a service
# that hangs. Usage: silent_service.py NAME
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # Every call is taken and never answered.
    bus.add_message_filter(lambda connection, message: dbus.lowlevel.HANDLER_RESULT_HANDLED
                           if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL else None)
    bus.request_name(sys.argv[1])
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
