#pragma once
// httplib's default pool is fixed-size, so a few long downloads would starve
// the status endpoints; every connection gets a thread of its own instead.
#include <httplib.h>

#include <condition_variable>
#include <mutex>

namespace plumora::server {

class ThreadPerTask : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override;
  // Waits for the running tasks to end.
  void shutdown() override;

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace plumora::server
