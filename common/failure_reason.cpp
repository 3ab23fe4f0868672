#include "common/failure_reason.h"

#include <re2/re2.h>

#include <memory>
#include <vector>

namespace plumora {

namespace {

struct Cause {
  char const* pattern;
  char const* reason;
};

// A connection never made, by libcurl's texts, yt-dlp's (Python's urllib and
// requests) and the system's errno texts. A time-out counts only while
// connecting or with nothing received: a site that stalls mid-answer was reached.
constexpr char OFFLINE_PATTERN[] =
    "could not resolve|couldn't resolve|name resolution|name or service not known|no address associated|"
    "nodename nor servname|getaddrinfo|resolving timed out|"
    "failed to connect|couldn't connect|could not connect|connection refused|network is unreachable|"
    "no route to host|host is unreachable|"
    "connection timed out|connect timeout|connecttimeout|urlopen error timed out|"
    "timed out after \\d+ milliseconds with 0 (?:out of \\d+ )?bytes received";

// First match wins; all are matched without case.
constexpr Cause CAUSES[] = {
    {OFFLINE_PATTERN, MSG_OFFLINE.data()},
    {"timed out|timeout was reached", "O site demorou demais para responder."},
    {"transfer closed with|bytes remaining|partial file|incompleteread|connection broken|recv failure|"
     "connection reset",
     "A transferência foi interrompida antes do fim."},
    {"errno 28\\]|no space left on device", "Não há espaço livre no disco de destino."},
    {"errno 13\\]|errno 30\\]|permission denied|read-only file system",
     "Sem permissão para gravar na pasta de destino."},
};

// The patterns of CAUSES, compiled once, in the same order.
std::vector<std::unique_ptr<RE2>> const& compiled_causes() {
  static std::vector<std::unique_ptr<RE2>> const patterns = [] {
    std::vector<std::unique_ptr<RE2>> out;
    // failure_reason picks the reason by the index of the matching pattern, so this list must keep
    // one entry for each cause.
    for (Cause const& cause : CAUSES) out.push_back(std::make_unique<RE2>(std::string("(?i)") + cause.pattern));
    return out;
  }();
  return patterns;
}

// "HTTP Error 403: Forbidden" (yt-dlp) or "403 Client Error: ..." (libcurl).
std::optional<int> http_status(std::string_view text) {
  static RE2 const pattern("(?:HTTP Error (\\d{3})\\b|\\b(\\d{3}) (?:Client|Server) Error\\b)");
  std::string first;
  std::string second;
  // Only one alternative can match, and RE2 leaves the string of the other group empty.
  if (!RE2::PartialMatch(text, pattern, &first, &second)) return std::nullopt;
  // The group holds exactly three digits, so stoi can neither throw nor overflow.
  return std::stoi(first.empty() ? second : first);
}

std::optional<std::string> status_reason(int status) {
  std::string const code = " (HTTP " + std::to_string(status) + ").";
  if (status == 401 || status == 403) return "O site recusou o acesso à mídia" + code;
  if (status == 404 || status == 410) return "A mídia não foi encontrada no site; pode ter sido removida" + code;
  if (status == 429) return "O site recebeu pedidos demais; tente de novo em alguns minutos" + code;
  if (status >= 500 && status <= 599) return "O site está com problemas; tente de novo mais tarde" + code;
  // With no sentence for the number the patterns still get their turn: "HTTP Error 408: Request
  // timed out" ends as the time-out reason.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> failure_reason(std::string_view technical) {
  if (auto const status = http_status(technical)) {
    if (auto reason = status_reason(*status)) return reason;
  }
  auto const& patterns = compiled_causes();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (RE2::PartialMatch(technical, *patterns[i])) return std::string(CAUSES[i].reason);
  }
  return std::nullopt;
}

bool is_offline_failure(std::string_view technical) { return RE2::PartialMatch(technical, *compiled_causes().front()); }

std::string with_offline_reason(std::string_view message, std::string_view technical) {
  if (!is_offline_failure(technical)) return std::string(message);
  return std::string(MSG_OFFLINE) + " " + std::string(message);
}

}  // namespace plumora
