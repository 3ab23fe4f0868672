#include "common/item_failure.h"

#include "common/failure_reason.h"

namespace plumora {

ItemFailure ItemFailure::of_text(std::string const& technical, ErrorCode code) {
  if (auto reason = failure_reason(technical)) return {code, std::move(*reason), technical};
  return {code, technical, {}};
}

Json to_json(ItemFailure const& failure, Json subject) {
  subject["error"] = failure.error;
  if (!failure.technical.empty()) subject["technical"] = failure.technical;
  subject["code"] = code_name(failure.code);
  return subject;
}

ItemFailure item_failure_from_json(Json const& entry) {
  ItemFailure failure;
  failure.code = code_named(entry.value("code", "")).value_or(ErrorCode::failed);
  failure.error = entry.value("error", "");
  failure.technical = entry.value("technical", "");
  return failure;
}

}  // namespace plumora
