/*
 * Asks the session bus for an inhibitor, trying the desktop portal first and
 * org.freedesktop.ScreenSaver only when the portal does not grant one. Each portal attempt blocks
 * the caller while it waits for the request's Response signal on a main context of its own, so
 * nothing attached to the application's main loop is dispatched meanwhile. Whatever was granted is
 * recorded in the returned object along with the bus connection that keeps it alive. When every
 * attempt fails, the object comes back with Holder::None and one line goes to stderr.
 */
#include "platform/gtk/activity.h"

#include "app/result.h"

#include <algorithm>
#include <cstdio>

namespace mirvak::gtk {

namespace {

// A desktop service that is not running is activated by the bus on first call; a few seconds
// cover a cold start without holding up the window for long when nothing answers.
constexpr int inhibit_call_timeout_ms = 3000;

// org.freedesktop.portal.Inhibit flags: 4 = suspend, 8 = idle.
constexpr std::uint32_t portal_inhibit_suspend = 4;
constexpr std::uint32_t portal_inhibit_idle = 8;

// Shared by the signal handler, the timeout and the waiting loop. The response starts as 2 because
// 0 would mean granted, so only a real answer can report success.
struct PortalAnswer {
    bool answered { false };
    bool timed_out { false };
    std::uint32_t response { 2 };
};

// The portal answers Inhibit with a request object at once and reports whether its backend
// actually inhibited through that object's Response signal. The signal is subscribed to before
// the call (its path follows from our handle token) so it cannot be missed.
Result<std::string> portal_inhibit(GDBusConnection* bus, std::uint32_t flags, const std::string& reason)
{
    // The portal builds the request path from the caller's unique name without its leading colon
    // and with dots as underscores: ":1.42" becomes "1_42".
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    // The flags make the token differ between the two attempts, 12 for suspend with idle and 8 for
    // idle alone, so a late Response to the first cannot be taken for the second's.
    const std::string token = "mirvak_inhibit_" + std::to_string(flags);
    const std::string request_path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

    GMainContext* context = g_main_context_new();
    // GDBus delivers a signal to the context that was the thread default at subscription, so this
    // push has to come before the subscribe call.
    g_main_context_push_thread_default(context);
    PortalAnswer answer;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.portal.Desktop",
        "org.freedesktop.portal.Request", "Response", request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
            auto& received = *static_cast<PortalAnswer*>(data);
            GVariant* results = nullptr;
            // "@a{sv}" hands back a new reference to the results, which must be dropped even
            // though they are not used.
            g_variant_get(parameters, "(u@a{sv})", &received.response, &results);
            g_variant_unref(results);
            received.answered = true;
        },
        &answer, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GErrorHolder error;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Inhibit", "Inhibit", g_variant_new("(sua{sv})", "", flags, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, inhibit_call_timeout_ms, nullptr, error.out());

    // Stands only when the call itself failed; with a reply, one of the branches below replaces
    // it.
    Result<std::string> outcome = fail(error.message());
    if (reply) {
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        // "&o" borrows the string from the reply, so it is copied before the reply is released.
        const std::string handle_text = handle;
        g_variant_unref(reply);

        GSource* timeout = g_timeout_source_new(inhibit_call_timeout_ms);
        g_source_set_callback(
            timeout, [](gpointer data) {
                static_cast<PortalAnswer*>(data)->timed_out = true;
                return G_SOURCE_REMOVE;
            },
            &answer, nullptr);
        // Attached to the private context, the only one the loop below iterates; on the default
        // context it would not fire here and the wait could go on forever.
        g_source_attach(timeout, context);
        while (!answer.answered && !answer.timed_out)
            g_main_context_iteration(context, TRUE);
        // Harmless when the timeout has already fired, and needed when the answer came first. The
        // unref drops the creation reference, which is separate from the context's.
        g_source_destroy(timeout);
        g_source_unref(timeout);

        if (answer.answered && answer.response == 0)
            outcome = handle_text;
        else
            outcome = fail(answer.answered ? "the desktop portal refused" : "the desktop portal did not answer");
    }

    // The handler writes to a local variable, so the subscription must not outlive this call.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return outcome;
}

}

LongRunningActivity LongRunningActivity::begin(std::string_view app_name, std::string_view reason)
{
    LongRunningActivity activity;
    const std::string reason_text(reason);

    GErrorHolder error;
    activity.m_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!activity.m_bus) {
        std::fprintf(stderr, "[activity] no idle inhibitor available: %s\n", error.message().c_str());
        return activity;
    }

    // Suspend and idle together first; some portal backends inhibit idle only, which still
    // keeps the session awake while the stream runs.
    auto portal = portal_inhibit(activity.m_bus.get(), portal_inhibit_suspend | portal_inhibit_idle, reason_text);
    if (!portal)
        portal = portal_inhibit(activity.m_bus.get(), portal_inhibit_idle, reason_text);
    if (portal) {
        // The handle is the request's object path, which identifies this inhibitor on the bus.
        activity.m_portal_handle = *portal;
        activity.m_holder = Holder::DesktopPortal;
        return activity;
    }

    const std::string app_name_text(app_name);
    GVariant* screensaver_answer = g_dbus_connection_call_sync(activity.m_bus.get(), "org.freedesktop.ScreenSaver",
        "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", app_name_text.c_str(), reason_text.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, inhibit_call_timeout_ms, nullptr, error.out());
    if (screensaver_answer) {
        g_variant_get(screensaver_answer, "(u)", &activity.m_screensaver_cookie);
        activity.m_holder = Holder::ScreenSaver;
        g_variant_unref(screensaver_answer);
        return activity;
    }

    // The portal's text comes from the last attempt, idle alone; the other is the ScreenSaver
    // call's error.
    std::fprintf(stderr, "[activity] no idle inhibitor available: %s; %s\n", portal.error().message.c_str(),
        error.message().c_str());
    return activity;
}

}
