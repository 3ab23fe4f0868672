#include "platform/gtk_thread.h"

#include "common/failure.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace plumora::platform {

namespace {

std::mutex gtk_mutex;
bool gtk_ready = false;
std::thread::id gtk_thread_id;

struct Call {
  std::function<void()> const* job;
  std::promise<void> done;
};

gboolean run_call(gpointer data) {
  auto* call = static_cast<Call*>(data);
  try {
    (*call->job)();
    call->done.set_value();
  } catch (...) {
    call->done.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

// Starts GTK on a thread of its own; raises when there is no display.
void start_gtk_thread() {
  std::promise<bool> started;
  auto result = started.get_future();
  std::thread([&started] {
    if (!gtk_init_check(nullptr, nullptr)) {
      started.set_value(false);
      return;
    }
    gtk_thread_id = std::this_thread::get_id();
    started.set_value(true);
    gtk_main();
  }).detach();
  if (!result.get()) {
    char const* display = std::getenv("DISPLAY");
    throw Failure(std::string("cannot open display: ") + (display != nullptr ? display : ""), "GtkError");
  }
}

}  // namespace

void gtk_thread_adopt_current() {
  std::lock_guard lock(gtk_mutex);
  gtk_thread_id = std::this_thread::get_id();
  gtk_ready = true;
}

void gtk_thread_run(std::function<void()> const& job) {
  {
    std::lock_guard lock(gtk_mutex);
    if (!gtk_ready) {
      start_gtk_thread();
      gtk_ready = true;
    }
  }
  if (std::this_thread::get_id() == gtk_thread_id) return job();
  Call call{&job, {}};
  auto done = call.done.get_future();
  g_main_context_invoke(nullptr, run_call, &call);
  done.get();
}

}  // namespace plumora::platform
