#pragma once
// Lets calls share a loaded extractor while a switch to another copy waits
// for them.
#include <condition_variable>
#include <mutex>

namespace plumora::platform {

// Calls share the loaded yt-dlp; a switch waits until the calls in flight
// have ended and holds new ones back until it is done, so no call ever sees a
// half-replaced copy. The embedded extractor takes it before the GIL, never
// while holding it.
class SwitchGate {
 public:
  // One call, from its start to the end of its scope.
  class Call {
   public:
    explicit Call(SwitchGate& gate) : gate_(gate) { gate_.enter_call(); }
    ~Call() { gate_.leave_call(); }
    Call(Call const&) = delete;
    Call& operator=(Call const&) = delete;

   private:
    SwitchGate& gate_;
  };

  void enter_call() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !switching_; });
    ++calls_;
  }
  void leave_call() {
    std::lock_guard lock(mutex_);
    if (--calls_ == 0) changed_.notify_all();
  }
  void begin_switch() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !switching_; });
    switching_ = true;
    changed_.wait(lock, [&] { return calls_ == 0; });
  }
  void end_switch() {
    std::lock_guard lock(mutex_);
    switching_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool switching_ = false;
};

}  // namespace plumora::platform
