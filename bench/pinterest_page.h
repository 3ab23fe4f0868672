#pragma once
// A Pin page of about 2 MB shaped like Pinterest's own: meta tags, inline
// script code, the page-state JSON document, schema.org documents, a relay
// response and a feed of image tags. The same bytes every run.
#include <string>

[[nodiscard]] std::string benchmark_pin_page();
