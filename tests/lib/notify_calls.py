"""Prints, as JSON, the Notify calls that the mock notification daemon has recorded."""
import json

import dbus

bus = dbus.SessionBus()
mock = dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                      "org.freedesktop.DBus.Mock")
calls = []
for _, args in mock.GetMethodCalls("Notify"):
    app_name, replaces_id, icon, summary, body, actions, hints, timeout = args
    calls.append({
        "app_name": str(app_name), "summary": str(summary), "body": str(body),
        "hints": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v)) for k, v in hints.items()},
    })
print(json.dumps(calls))
