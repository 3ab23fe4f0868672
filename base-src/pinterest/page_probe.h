#pragma once
// The Pin page metadata probe: one page request, then the page reader.
#include "common/json.h"

#include <string>

namespace plumora::pinterest {

// The resolved media record of the Pin page at `url`. Raises a Failure with
// the HTTP client's text, or the page reader's.
[[nodiscard]] Json pinterest_html_probe(std::string const& url);

}  // namespace plumora::pinterest
