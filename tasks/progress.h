#pragma once
// What a long operation reports while it runs, and how it learns that it
// should stop. Operations take a Progress& and know nothing of HTTP; the task
// list reads it from other threads. Byte reports are lock-free and may come
// at any rate: speed and remaining time are worked out at most ten times a
// second. Label and stage change rarely and are copied under a small lock.
#include "common/failure.h"
#include "common/item_failure.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plumora::tasks {

inline constexpr char const* MSG_CANCELLED = "Operação cancelada.";
inline constexpr char const* MSG_NO_SUCH_TASK = "Nenhuma tarefa em andamento com este identificador.";

// Stages, as the page shows them.
inline constexpr char const* STAGE_ANALYSING = "analisando";
inline constexpr char const* STAGE_DOWNLOADING = "baixando";
inline constexpr char const* STAGE_MERGING = "juntando áudio e vídeo";
inline constexpr char const* STAGE_CONVERTING = "convertendo para MP3";
inline constexpr char const* STAGE_SAVING = "salvando";

// What a task shows from its start, before its work reports: the link, the
// title or how many media it was given, and its first stage.
struct Opening {
  std::string label;
  char const* stage = "";
};

// "1 mídia", "N mídias".
[[nodiscard]] std::string media_count(std::size_t count);

// Raised by work that stopped because it was cancelled.
class Cancelled : public Failure {
 public:
  Cancelled() : Failure(MSG_CANCELLED, "Cancelled") {}
};

// The failure of an item stopped by a cancel.
[[nodiscard]] inline ItemFailure cancelled_item() { return {ErrorCode::cancelled, MSG_CANCELLED, {}}; }

// The failure of an item that raised `failure`: cancelled for Cancelled.
[[nodiscard]] ItemFailure item_failure_of(std::exception const& failure);

struct ProgressSnapshot {
  std::string label;
  std::string stage;
  std::int64_t bytes_done = 0;
  std::optional<std::int64_t> bytes_total;
  double speed = 0;                  // bytes per second, smoothed
  std::optional<double> eta;         // seconds
  std::optional<std::int64_t> item;  // which one (from 1) of `items`
  std::optional<std::int64_t> items;
};

class Progress {
 public:
  class StopHook;

  Progress() = default;
  Progress(Progress const&) = delete;
  Progress& operator=(Progress const&) = delete;

  void set_label(std::string label);
  void set_stage(std::string_view stage);
  // The item (from 1) of `items` being worked on; its bytes start at zero.
  void set_item(std::int64_t item, std::int64_t items);
  // Bytes of the current item so far, and its announced size when known.
  void set_bytes(std::int64_t done, std::optional<std::int64_t> total);

  [[nodiscard]] bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Raises Cancelled once cancel() was called.
  void check_cancelled() const;
  // From any thread: marks the work cancelled and runs the stop functions
  // that are registered.
  void cancel();
  // Runs `stop` on cancel() while the hook lives (at once when cancelled
  // already), for work that a flag alone cannot reach, such as a child process.
  [[nodiscard]] StopHook on_cancel(std::function<void()> stop);

  [[nodiscard]] ProgressSnapshot snapshot() const;

 private:
  using Clock = std::chrono::steady_clock;
  void sample(std::int64_t done, std::optional<std::int64_t> total);

  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> bytes_done_{0};
  std::atomic<std::int64_t> bytes_total_{-1};  // -1: unknown
  std::atomic<std::int64_t> item_{0};          // 0: no batch
  std::atomic<std::int64_t> items_{0};
  std::atomic<double> speed_{0};
  std::atomic<double> eta_{-1};  // -1: unknown
  // The sampling state belongs to the thread that claimed the sample.
  std::atomic<Clock::rep> next_sample_{0};
  std::atomic<bool> sampling_{false};
  Clock::time_point last_time_{};
  std::int64_t last_done_ = 0;

  mutable std::mutex text_lock_;
  std::string label_;
  std::string stage_;

  std::mutex stop_lock_;
  std::list<std::function<void()>> stops_;
};

class Progress::StopHook {
 public:
  StopHook() = default;
  StopHook(StopHook&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), entry_(other.entry_) {}
  StopHook& operator=(StopHook&&) = delete;
  ~StopHook();

 private:
  friend class Progress;
  StopHook(Progress* owner, std::list<std::function<void()>>::iterator entry) : owner_(owner), entry_(entry) {}
  Progress* owner_ = nullptr;
  std::list<std::function<void()>>::iterator entry_;
};

}  // namespace plumora::tasks
