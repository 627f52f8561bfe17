#!/usr/bin/python3
# A notification daemon for tests on a private bus: it serves
# org.freedesktop.Notifications on the session bus, numbers what it shows
# from 1 and can hold its answers back. The test steers it through
# org.kestova.FakeNotifications at the same path:
#   Hold(b)     while true, Notify gets no answer
#   Release()   answers every Notify held
#   Calls()     a(ssu): method, body and id of every call received
# Option: --hold (start holding).
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.kestova.FakeNotifications"


class Daemon(dbus.service.Object):
    def __init__(self, bus, hold):
        super().__init__(bus, PATH)
        self.hold = hold
        self.held = []
        self.calls = []
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", async_callbacks=("ok", "err"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, ok, err):
        nid = self.next_id
        self.next_id += 1
        self.calls.append(("Notify", str(body), dbus.UInt32(nid)))
        if self.hold:
            self.held.append((ok, nid))
        else:
            ok(dbus.UInt32(nid))

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.calls.append(("CloseNotification", "", dbus.UInt32(nid)))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "sound"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "kestova", "1", "1.2")

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def Hold(self, hold):
        self.hold = bool(hold)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Release(self):
        held, self.held = self.held, []
        for ok, nid in held:
            ok(dbus.UInt32(nid))

    @dbus.service.method(CONTROL, in_signature="", out_signature="a(ssu)")
    def Calls(self):
        return dbus.Array(self.calls, signature="(ssu)")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    daemon = Daemon(bus, "--hold" in sys.argv)
    name = dbus.service.BusName(NAME, bus)
    GLib.MainLoop().run()
    del name, daemon


if __name__ == "__main__":
    main()
