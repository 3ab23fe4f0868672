#include "tasks/handlers.h"

#include "common/values.h"
#include "tasks/task_list.h"

namespace plumora::tasks {

namespace {

Json optional_number(auto const& value) { return value ? Json(*value) : Json(nullptr); }

Json task_json(TaskView const& task) {
  ProgressSnapshot const& progress = task.progress;
  Json json = {{"id", task.id},
               {"kind", task.kind},
               {"label", progress.label},
               {"stage", progress.stage},
               {"bytes_done", progress.bytes_done},
               {"bytes_total", optional_number(progress.bytes_total)},
               {"speed", progress.speed},
               {"eta", optional_number(progress.eta)},
               {"item", optional_number(progress.item)},
               {"items", optional_number(progress.items)},
               {"started_at", task.started_at},
               {"ended", task.ended}};
  if (task.outcome) json["outcome"] = outcome_text(*task.outcome);
  return json;
}

}  // namespace

api::Reply list_tasks(api::ApiRequest const&, api::ServiceState& service) {
  Json tasks = Json::array();
  for (TaskView const& task : service.tasks.list()) tasks.push_back(task_json(task));
  return api::ok_reply({{"tasks", std::move(tasks)}});
}

api::Reply cancel_task(api::ApiRequest const& request, api::ServiceState& service) {
  if (!service.tasks.cancel(text_or(request.object(), "task_id", ""))) {
    return api::error_reply(404, MSG_NO_SUCH_TASK);
  }
  return api::ok_reply();
}

}  // namespace plumora::tasks
