#include "tasks/progress.h"

namespace plumora::tasks {

ItemFailure item_failure_of(std::exception const& failure) {
  if (dynamic_cast<Cancelled const*>(&failure) != nullptr) return cancelled_item();
  return ItemFailure::of_text(failure.what());
}

namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_INTERVAL = 100ms;
// Weight of the newest sample in the smoothed speed.
constexpr double SPEED_WEIGHT = 0.3;

}  // namespace

std::string media_count(std::size_t count) { return std::to_string(count) + (count == 1 ? " mídia" : " mídias"); }

void Progress::set_label(std::string label) {
  std::lock_guard lock(text_lock_);
  label_ = std::move(label);
}

void Progress::set_stage(std::string_view stage) {
  std::lock_guard lock(text_lock_);
  stage_.assign(stage);
}

void Progress::set_item(std::int64_t item, std::int64_t items) {
  items_.store(items, std::memory_order_relaxed);
  item_.store(item, std::memory_order_relaxed);
  // -1 marks an unknown total or remaining time, which the snapshot leaves unset.
  bytes_total_.store(-1, std::memory_order_relaxed);
  bytes_done_.store(0, std::memory_order_relaxed);
  eta_.store(-1, std::memory_order_relaxed);
}

void Progress::set_bytes(std::int64_t done, std::optional<std::int64_t> total) {
  bytes_done_.store(done, std::memory_order_relaxed);
  bytes_total_.store(total.value_or(-1), std::memory_order_relaxed);
  auto const now = Clock::now().time_since_epoch().count();
  // Reports that come too early still update the byte counts above; they just skip the speed
  // figures.
  if (now < next_sample_.load(std::memory_order_relaxed)) return;
  // One reporting thread at a time works out the figures; others go on.
  if (sampling_.exchange(true, std::memory_order_acquire)) return;
  sample(done, total);
  sampling_.store(false, std::memory_order_release);
}

void Progress::sample(std::int64_t done, std::optional<std::int64_t> total) {
  Clock::time_point const now = Clock::now();
  next_sample_.store((now + SAMPLE_INTERVAL).time_since_epoch().count(), std::memory_order_relaxed);
  // The first report, or a count that went backwards as when a new item starts, sets a new
  // baseline. The previous speed is kept, since a negative difference would distort it.
  if (last_time_ == Clock::time_point{} || done < last_done_) {
    last_time_ = now;
    last_done_ = done;
    return;
  }
  double const seconds = std::chrono::duration<double>(now - last_time_).count();
  double const current = static_cast<double>(done - last_done_) / seconds;
  double const previous = speed_.load(std::memory_order_relaxed);
  // The first measurement is taken whole. After that, 1000 followed by a measured 2000 gives 1000
  // + 0.3 * 1000 = 1300, and 2600 bytes left then means 2 seconds.
  double const speed = previous == 0 ? current : previous + SPEED_WEIGHT * (current - previous);
  speed_.store(speed, std::memory_order_relaxed);
  eta_.store(total && speed > 0 ? static_cast<double>(std::max<std::int64_t>(*total - done, 0)) / speed : -1,
             std::memory_order_relaxed);
  last_time_ = now;
  last_done_ = done;
}

void Progress::check_cancelled() const {
  if (cancelled()) throw Cancelled();
}

void Progress::cancel() {
  // Set before the lock is taken, so a hook registered afterwards sees the flag and one registered
  // earlier is in the list.
  cancelled_.store(true, std::memory_order_relaxed);
  std::lock_guard lock(stop_lock_);
  for (auto const& stop : stops_) stop();
}

Progress::StopHook Progress::on_cancel(std::function<void()> stop) {
  std::lock_guard lock(stop_lock_);
  // A cancel that has set the flag but still waits for the lock will run this hook again from the
  // list, so `stop` must tolerate two calls.
  if (cancelled()) stop();
  stops_.push_back(std::move(stop));
  return {this, std::prev(stops_.end())};
}

Progress::StopHook::~StopHook() {
  if (owner_ == nullptr) return;
  // Waits for a running cancel to finish its hooks, so what `stop` refers to may be released once
  // this returns.
  std::lock_guard lock(owner_->stop_lock_);
  owner_->stops_.erase(entry_);
}

ProgressSnapshot Progress::snapshot() const {
  ProgressSnapshot shot;
  {
    std::lock_guard lock(text_lock_);
    shot.label = label_;
    shot.stage = stage_;
  }
  shot.bytes_done = bytes_done_.load(std::memory_order_relaxed);
  if (std::int64_t const total = bytes_total_.load(std::memory_order_relaxed); total >= 0) shot.bytes_total = total;
  shot.speed = speed_.load(std::memory_order_relaxed);
  if (double const eta = eta_.load(std::memory_order_relaxed); eta >= 0) shot.eta = eta;
  // Items count from 1; 0 or less means no item is reported, and both members stay unset.
  if (std::int64_t const item = item_.load(std::memory_order_relaxed); item > 0) {
    shot.item = item;
    shot.items = items_.load(std::memory_order_relaxed);
  }
  return shot;
}

}  // namespace plumora::tasks
