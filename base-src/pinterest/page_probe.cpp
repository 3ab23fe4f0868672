#include "pinterest/page_probe.h"

#include "pinterest/constants.h"
#include "pinterest/page_reader.h"
#include "platform/http_client.h"

namespace plumora::pinterest {

Json pinterest_html_probe(std::string const& url) {
  platform::HttpSession session{std::string(PAGE_USER_AGENT)};
  platform::HttpHeaders const headers = {{"Accept", std::string(PAGE_ACCEPT)},
                                         {"Accept-Language", std::string(PAGE_ACCEPT_LANGUAGE)},
                                         {"Cache-Control", "no-cache"},
                                         {"Pragma", "no-cache"}};
  // One time-out for connecting and for each wait for data, as a browser-like
  // client's single time-out reads.
  platform::HttpTimeouts const timeouts{PAGE_TIMEOUT, PAGE_TIMEOUT, std::chrono::seconds{0}};
  std::string page_url;
  std::string const page = session.get_text(url, headers, timeouts, &page_url);
  return read_pinterest_page(page, page_url);
}

}  // namespace plumora::pinterest
