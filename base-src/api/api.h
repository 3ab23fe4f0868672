#pragma once
// What every handler sees and returns. A handler reads its inputs from the
// request, calls one operation and builds the reply; any exception it lets
// escape becomes the internal-error reply.
#include "api/service_state.h"
#include "common/json.h"
#include "tasks/progress.h"

#include <optional>
#include <string>

namespace plumora::api {

struct ApiRequest {
  std::string method;
  std::string path;
  // The body by the request body rule: an empty object when it is missing,
  // not sent as JSON, unparsable or an absent value; else the parsed value.
  Json body = Json::object();
  // The request's task, when it runs as one.
  tasks::Progress* task = nullptr;
  // Unlisted progress, for work without a task.
  mutable tasks::Progress own_progress;

  // What long work reports into and is cancelled through.
  [[nodiscard]] tasks::Progress& progress() const { return task != nullptr ? *task : own_progress; }

  // The body as an object; raises (internal error) for any other value.
  [[nodiscard]] Json const& object() const {
    if (!body.is_object()) throw std::runtime_error("request body is not a JSON object");
    return body;
  }
};

struct Reply {
  int status = 200;
  Json body;
  // Set for the page: served as HTML instead of `body`.
  std::optional<std::string> html;
  // Set for large replies written as JSON text directly: served instead of `body`.
  std::optional<std::string> json_text;
};

using Handler = Reply (*)(ApiRequest const&, ServiceState&);

[[nodiscard]] inline Reply ok_reply(Json members = Json::object()) {
  Json body = {{"ok", true}};
  for (auto& [name, value] : members.items()) body[name] = std::move(value);
  return {200, std::move(body)};
}

[[nodiscard]] inline Reply error_reply(int status, std::string const& error,
                                       std::optional<std::string> const& technical = std::nullopt) {
  Json body = {{"ok", false}, {"error", error}};
  if (technical) body["technical"] = *technical;
  return {status, std::move(body)};
}

// A single download or analysis that was cancelled.
[[nodiscard]] inline Reply cancelled_reply() { return error_reply(422, tasks::MSG_CANCELLED); }

}  // namespace plumora::api
