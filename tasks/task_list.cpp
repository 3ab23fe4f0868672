#include "tasks/task_list.h"

#include <algorithm>

namespace plumora::tasks {

struct TaskList::Task {
  std::string id;
  std::string kind;
  double started_at = 0;
  std::uint64_t order = 0;  // of starting, for the listing
  std::chrono::steady_clock::time_point ended_at{};
  bool ended = false;  // guarded by the list's lock, as are ended_at and outcome
  TaskOutcome outcome = TaskOutcome::error;
  Progress progress;
};

bool is_valid_task_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_TASK_ID_LENGTH) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

char const* outcome_text(TaskOutcome outcome) {
  switch (outcome) {
    case TaskOutcome::ok: return "ok";
    case TaskOutcome::cancelled: return "cancelled";
    case TaskOutcome::error: break;
  }
  return "error";
}

// A moved-from Run still has its list_ pointer but an empty task_, so the task_ check keeps the
// end from being reported twice. A cancelled flag wins even over end(ok).
TaskList::Run::~Run() {
  if (list_ != nullptr && task_) list_->finish(*task_, task_->progress.cancelled() ? TaskOutcome::cancelled : outcome_);
}

Progress& TaskList::Run::progress() { return task_->progress; }

TaskList::Run TaskList::start(std::string_view id, std::string_view kind, Opening opening) {
  auto task = std::make_shared<Task>();
  task->id = id;
  task->kind = kind;
  task->progress.set_label(std::move(opening.label));
  task->progress.set_stage(opening.stage);
  task->started_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (!is_valid_task_id(id)) return {nullptr, std::move(task)};
  std::lock_guard lock(lock_);
  drop_expired(std::chrono::steady_clock::now());
  auto const at = tasks_.find(task->id);
  if (at != tasks_.end()) {
    if (!at->second->ended) return {nullptr, std::move(task)};
    task->order = ++started_;
    at->second = task;
    return {this, std::move(task)};
  }
  if (!make_room()) return {nullptr, std::move(task)};
  task->order = ++started_;
  tasks_.emplace(task->id, task);
  return {this, std::move(task)};
}

void TaskList::finish(Task& task, TaskOutcome outcome) {
  std::lock_guard lock(lock_);
  task.ended = true;
  task.outcome = outcome;
  task.ended_at = std::chrono::steady_clock::now();
}

bool TaskList::cancel(std::string_view id) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(lock_);
    auto const found = tasks_.find(std::string(id));
    if (found == tasks_.end() || found->second->ended) return false;
    task = found->second;
  }
  // Outside the list's lock: stopping may wait for the work's own locks.
  task->progress.cancel();
  return true;
}

std::vector<TaskView> TaskList::list() {
  std::vector<std::shared_ptr<Task>> tasks;
  std::vector<TaskView> views;
  {
    std::lock_guard lock(lock_);
    drop_expired(std::chrono::steady_clock::now());
    for (auto const& [id, task] : tasks_) tasks.push_back(task);
    // The map has no order of its own. Ids refused as duplicates leave gaps in the numbers, which
    // sorting does not mind.
    std::sort(tasks.begin(), tasks.end(), [](auto const& a, auto const& b) { return a->order < b->order; });
    for (auto const& task : tasks) {
      views.push_back({task->id,
                       task->kind,
                       task->started_at,
                       task->ended,
                       task->ended ? std::optional(task->outcome) : std::nullopt,
                       {}});
    }
  }
  // Progress has locks of its own; the list's is not held for it.
  for (size_t i = 0; i < tasks.size(); ++i) views[i].progress = tasks[i]->progress.snapshot();
  return views;
}

bool TaskList::any_running() {
  std::lock_guard lock(lock_);
  return std::any_of(tasks_.begin(), tasks_.end(), [](auto const& entry) { return !entry.second->ended; });
}

bool TaskList::make_room() {
  if (tasks_.size() < MAX_LISTED_TASKS) return true;
  auto oldest = tasks_.end();
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->second->ended && (oldest == tasks_.end() || it->second->order < oldest->second->order)) oldest = it;
  }
  if (oldest == tasks_.end()) return false;
  tasks_.erase(oldest);
  return true;
}

void TaskList::drop_expired(std::chrono::steady_clock::time_point now) {
  std::erase_if(tasks_, [&](auto const& entry) {
    return entry.second->ended && now - entry.second->ended_at >= ENDED_TASK_KEPT;
  });
}

}  // namespace plumora::tasks
