#pragma once
// The text of a listing of rows, made while it is sent.
#include "api/api.h"
#include "collection/store.h"

#include <memory>
#include <string>
#include <vector>

namespace plumora::collection {

// The JSON array of `rows` (copies taken under the lock, sharing the rows'
// texts), each with its `key`, in listing order: newest capture first; within
// one capture time a post's slides stay together, in slide order, and posts
// keep collection order. `prefix` and `suffix` go around the array.
[[nodiscard]] std::shared_ptr<api::JsonStream const> listing(std::vector<ItemMap::Row> rows, std::string prefix = "",
                                                             std::string suffix = "");

}  // namespace plumora::collection
