#pragma once
// What every handler sees and returns. A handler reads its inputs from the
// request, calls one operation and builds the reply; any exception it lets
// escape becomes the internal-error reply.
#include "api/service_state.h"
#include "common/error_code.h"
#include "common/json.h"
#include "tasks/progress.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plumora::api {

struct ApiRequest {
  std::string method;
  std::string path;
  // The body by the request body rule: an empty object when it is missing,
  // not sent as JSON, unparsable or an absent value; else the parsed value.
  Json body = Json::object();
  // The address's query parameters, read only by the endpoints that page.
  std::map<std::string, std::string> query;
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

// A large JSON reply made while it is sent, so that it is never held whole.
class JsonStream {
 public:
  virtual ~JsonStream() = default;
  [[nodiscard]] virtual size_t size() const = 0;
  // Appends to `out` the bytes from `offset` (below size()) on: at least one,
  // about `budget` of them, never past the end.
  virtual void write(size_t offset, size_t budget, std::string& out) const = 0;
};

struct Reply {
  int status = 200;
  Json body;
  // Set for the page: served as HTML instead of `body`.
  std::optional<std::string> html;
  // Set for large replies written as JSON text directly: served instead of `body`.
  std::optional<std::string> json_text;
  // Set for large replies made while they are sent: served instead of `body`.
  std::shared_ptr<JsonStream const> json_stream;
};

using Handler = Reply (*)(ApiRequest const&, ServiceState&);
// What a long request's task shows before its handler runs; it never raises.
using TaskOpener = tasks::Opening (*)(ApiRequest const&, ServiceState&);

[[nodiscard]] inline Reply ok_reply(Json members = Json::object()) {
  Json body = {{"ok", true}};
  for (auto& [name, value] : members.items()) body[name] = std::move(value);
  return {200, std::move(body)};
}

// Every failure reply carries a code: `code` where the call names one, else
// the one its status implies (see code_of_status).
[[nodiscard]] inline Reply error_reply(int status, ErrorCode code, std::string const& error,
                                       std::optional<std::string> const& technical = std::nullopt) {
  Json body = {{"ok", false}, {"error", error}};
  if (technical) body["technical"] = *technical;
  body["code"] = code_name(code);
  return {status, std::move(body)};
}

[[nodiscard]] inline Reply error_reply(int status, std::string const& error,
                                       std::optional<std::string> const& technical = std::nullopt) {
  return error_reply(status, code_of_status(status), error, technical);
}

// A single download or analysis that was cancelled.
[[nodiscard]] inline Reply cancelled_reply() { return error_reply(422, ErrorCode::cancelled, tasks::MSG_CANCELLED); }

}  // namespace plumora::api
