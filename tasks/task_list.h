#pragma once
// The tasks of the running service: long requests that carry a `task_id`
// the caller chose. A task is listed while it runs and for a while after it
// ends; it can be cancelled while it runs.
#include "tasks/progress.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plumora::tasks {

inline constexpr std::size_t MAX_TASK_ID_LENGTH = 64;
// How long an ended task stays listed.
inline constexpr std::chrono::seconds ENDED_TASK_KEPT{60};
// The most tasks listed at once: past it the oldest ended ones go first, and
// while this many run a new one runs unlisted.
inline constexpr std::size_t MAX_LISTED_TASKS = 1000;

enum class TaskOutcome { ok, error, cancelled };

// Letters, digits, '-' and '_', 1 to 64 of them.
[[nodiscard]] bool is_valid_task_id(std::string_view id);

struct TaskView {
  std::string id;
  std::string kind;
  double started_at = 0;  // seconds since the Unix epoch
  bool ended = false;
  std::optional<TaskOutcome> outcome;
  ProgressSnapshot progress;
};

[[nodiscard]] char const* outcome_text(TaskOutcome outcome);

class TaskList {
 public:
  struct Task;

  // Ends its task when dropped; an unregistered run (no valid id, or an id
  // that is running already) still has a Progress for the work to use.
  class Run {
   public:
    Run(Run&&) noexcept = default;
    Run& operator=(Run&&) = delete;
    ~Run();
    [[nodiscard]] Progress& progress();
    // How the work ended; without a call the task ends in error.
    void end(TaskOutcome outcome) { outcome_ = outcome; }

   private:
    friend class TaskList;
    Run(TaskList* list, std::shared_ptr<Task> task) : list_(list), task_(std::move(task)) {}
    TaskList* list_;
    std::shared_ptr<Task> task_;
    TaskOutcome outcome_ = TaskOutcome::error;
  };

  TaskList() = default;
  TaskList(TaskList const&) = delete;
  TaskList& operator=(TaskList const&) = delete;

  // Starts the task `id` of `kind` (the endpoint's path), listed from the
  // start with `opening`'s label and stage when the list has room for it.
  [[nodiscard]] Run start(std::string_view id, std::string_view kind, Opening opening = {});
  // Cancels the running task `id`; false when no such task runs.
  bool cancel(std::string_view id);
  // Running tasks and those ended within ENDED_TASK_KEPT, oldest first.
  [[nodiscard]] std::vector<TaskView> list();
  [[nodiscard]] bool any_running();

 private:
  void finish(Task& task, TaskOutcome outcome);
  void drop_expired(std::chrono::steady_clock::time_point now);
  // Whether there is room for one more task, made by dropping the oldest ended one.
  bool make_room();

  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Task>> tasks_;
  std::uint64_t started_ = 0;
};

}  // namespace plumora::tasks
