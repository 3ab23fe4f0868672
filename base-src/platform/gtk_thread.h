#pragma once
// GTK is not thread-safe: all of its use goes through one GTK thread. The
// desktop launcher adopts its main thread for that; the stand-alone service
// starts a dedicated GTK thread on first use.
#include <functional>
#include <string>

namespace plumora::platform {

// Called by the launcher on its main thread after GTK is initialised there.
void gtk_thread_adopt_current();

// Runs `job` on the GTK thread and waits for it. Raises a Failure when GTK
// cannot start (no display).
void gtk_thread_run(std::function<void()> const& job);

}  // namespace plumora::platform
