#pragma once
// A Pin page of about 2 MB shaped like Pinterest's own: meta tags, inline
// script code, the page-state JSON document, schema.org documents, a relay
// response and a feed of image tags. The same bytes every run.
#include <string>
#include <vector>

namespace plumora::bench {

[[nodiscard]] std::string benchmark_pin_page();

// Pages of about 2 MB built to strain the reading: thousands of small tags
// or scripts, unclosed scripts, deep nesting, dense character references.
struct HostilePage {
  std::string name;
  std::string html;
};
[[nodiscard]] std::vector<HostilePage> hostile_pin_pages();

}  // namespace plumora::bench
