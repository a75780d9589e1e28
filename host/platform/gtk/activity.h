#pragma once
// Keeps the desktop from idling or suspending the machine while the host runs: the dashboard may
// read chat aloud for hours during a live stream without anyone touching the keyboard. The
// inhibitor is asked for once, before any window exists, and held until the process ends.

#include "platform/gtk/gobject_ptr.h"

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvak::gtk {

class LongRunningActivity {
public:
    // Never fails: without a session bus or any inhibitor service one line goes to stderr and
    // the host runs on without the inhibitor.
    static LongRunningActivity begin(std::string_view app_name, std::string_view reason);

    LongRunningActivity(LongRunningActivity&&) = default;
    LongRunningActivity& operator=(LongRunningActivity&&) = default;

    enum class Holder {
        None,
        DesktopPortal,    // org.freedesktop.portal.Inhibit: a request object path
        ScreenSaver,      // org.freedesktop.ScreenSaver: a numeric cookie
    };
    Holder holder() const { return m_holder; }

private:
    LongRunningActivity() = default;

    // The inhibitors end when our bus connection closes, so the connection is kept open.
    GObjectPtr<GDBusConnection> m_bus;
    Holder m_holder { Holder::None };
    std::string m_portal_handle;
    std::uint32_t m_screensaver_cookie { 0 };
};

}
