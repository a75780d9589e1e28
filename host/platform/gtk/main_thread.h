#pragma once
// Running work on the GTK main thread from anywhere. Worker threads (the loopback listener,
// downloads) and answers that arrive late all come back through here, because windows,
// webviews and script replies may only be touched on the main thread.

#include <functional>

namespace mirvak::gtk {

// Queues `task` on the default main context. It runs on a later turn of the loop, also when
// called from the main thread itself, so a caller never re-enters its own code. Tasks run in
// the order they were posted. A task that never runs (the loop has ended) is simply dropped.
void post_to_main(std::function<void()> task);

}
