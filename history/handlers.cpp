#include "history/handlers.h"

#include "history/history.h"

#include <charconv>

namespace plumora::history {

namespace {

inline constexpr std::size_t DEFAULT_PAGE = 100;
inline constexpr std::size_t LONGEST_PAGE = 1000;

// A query parameter as a whole number; `fallback` when absent or no number.
std::size_t number_or(api::ApiRequest const& request, std::string const& name, std::size_t fallback) {
  auto const found = request.query.find(name);
  if (found == request.query.end()) return fallback;
  std::string const& text = found->second;
  std::size_t value = 0;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

api::Reply list_history(api::ApiRequest const& request, api::ServiceState& service) {
  std::size_t const offset = number_or(request, "offset", 0);
  std::size_t const limit = std::min(number_or(request, "limit", DEFAULT_PAGE), LONGEST_PAGE);
  auto const query = request.query.find("q");
  Page page = service.history.page(offset, limit, query == request.query.end() ? "" : query->second);
  return api::ok_reply({{"entries", std::move(page.entries)}, {"total", page.total}, {"offset", offset}});
}

api::Reply clear_history(api::ApiRequest const&, api::ServiceState& service) {
  service.history.clear();
  return api::ok_reply();
}

}  // namespace plumora::history
