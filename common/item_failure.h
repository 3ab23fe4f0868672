#pragma once
// How one item of a list (a batch download, a list of Pins, a list's
// entries) failed, in the one form every such list replies with.
#include "common/error_code.h"
#include "common/json.h"

#include <string>

namespace plumora {

struct ItemFailure {
  ErrorCode code = ErrorCode::failed;
  std::string error;      // for the user
  std::string technical;  // the failure's own text; empty when `error` is it

  // A failure whose text came from libcurl, yt-dlp or the system: `error` is
  // its plain reason when it is a common one, else the text itself.
  [[nodiscard]] static ItemFailure of_text(std::string const& technical, ErrorCode code = ErrorCode::failed);

  bool operator==(ItemFailure const&) const = default;
};

// `subject` (the members naming the item) followed by "error", "technical"
// when there is one and "code".
[[nodiscard]] Json to_json(ItemFailure const& failure, Json subject = Json::object());

// The failure of an entry written by to_json; an unknown code reads as failed.
[[nodiscard]] ItemFailure item_failure_from_json(Json const& entry);

}  // namespace plumora
