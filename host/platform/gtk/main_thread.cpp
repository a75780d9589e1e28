#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace mirvak::gtk {

namespace {

gboolean run_posted_task(gpointer data)
{
    auto& task = *static_cast<std::function<void()>*>(data);
    // No exception may unwind through GLib's dispatch.
    try {
        task();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[host] a main-thread task failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[host] a main-thread task failed\n");
    }
    return G_SOURCE_REMOVE;
}

void free_posted_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

}

void post_to_main(std::function<void()> task)
{
    // Same priority for every task keeps them in posting order.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)), free_posted_task);
}

}
