#include "pinterest/link_analysis.h"

#include "collection/store.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "pinterest/constants.h"
#include "pinterest/diagnostic_log.h"
#include "pinterest/failure_trace.h"
#include "pinterest/hybrid_probe.h"
#include "pinterest/pin_link.h"
#include "platform/extractor.h"
#include "tasks/progress.h"

#include <mutex>
#include <vector>

namespace plumora::pinterest {

namespace {

std::string extractor_version(platform::Extractor& extractor) {
  std::string version;
  try {
    version = extractor.version();
  } catch (std::exception const&) {
    // An extractor that cannot say its version is reported as unknown.
  }
  return version.empty() ? std::string(UNKNOWN_VERSION) : version;
}

int kind_rank(Json const& row) {
  Json const* kind = member(row, "media_type");
  if (kind == nullptr) return 0;
  if (*kind == "video") return 3;
  if (*kind == "image") return 2;
  if (*kind == "pending") return 1;
  return 0;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string checked_pinterest_link(std::string_view url) {
  if (strip_spaces(url).empty()) throw Failure(std::string(MSG_MISSING_LINK));
  std::string normalized = normalize_pinterest_url(url);
  std::string const lowered = lower(normalized);
  if (lowered.find(PINTEREST_HOST_WORD) == std::string::npos &&
      lowered.find(PINTEREST_SHORT_LINK_DOMAIN) == std::string::npos) {
    throw Failure(std::string(MSG_NOT_PINTEREST));
  }
  return normalized;
}

std::optional<Json> find_captured_pinterest_fallback(collection::Store& store, std::string_view link) {
  std::string const pin_id = pin_id_in_link(link);
  std::string_view const bare_link = without_trailing_slashes(link);
  std::vector<Json> matches;
  for (auto& [key, row] : store.copy_rows_if("pinterest", [&](Json const& row) {
         Json const* platform = member(row, "platform");
         if (platform == nullptr || *platform != "pinterest") return false;
         bool const same_pin = !pin_id.empty() && text_or(row, "post_id", "") == pin_id;
         return same_pin || without_trailing_slashes(text_or(row, "post_url", "")) == bare_link;
       })) {
    matches.push_back(std::move(row));
  }
  if (matches.empty()) return std::nullopt;
  size_t best = 0;
  for (size_t i = 1; i < matches.size(); ++i) {
    if (kind_rank(matches[i]) > kind_rank(matches[best])) best = i;
  }
  return std::move(matches[best]);
}

LinkAnalysis analyze_pinterest_link(collection::Store& store, platform::Extractor& extractor,
                                    std::filesystem::path const& log_file, std::string_view url,
                                    tasks::Progress& progress) {
  LinkAnalysis result;
  std::string const normalized = normalize_pinterest_url(url);
  Json& diagnostic = result.diagnostic;
  diagnostic = {{"original_url", strip_spaces(url)},
                {"normalized_url", normalized},
                {"stage", "normalizacao"},
                {"yt_dlp_version", extractor_version(extractor)}};
  try {
    diagnostic["stage"] = "analise-hibrida";
    HybridResult probed = pinterest_hybrid_probe(extractor, normalized, progress);
    Json& item = probed.record;
    std::string source = text_or(item, "analysis_source", "");
    if (source.empty()) source = text_or(probed.diagnostic, "source", "");
    diagnostic["analysis_source"] = source;
    diagnostic["yt_dlp_error"] = text_or(probed.diagnostic, "yt_dlp_error", "");
    diagnostic["html_error"] = text_or(probed.diagnostic, "html_error", "");
    item["platform"] = "pinterest";
    item["post_url"] = normalized;
    item["slide_index"] = 1;
    item["author"] = text_or(item, "author", "");
    diagnostic["stage"] = "concluido";
    result.item = std::move(item);
  } catch (tasks::Cancelled const&) {
    throw;
  } catch (std::exception const& error) {
    std::string const trace = format_traceback("analyze_url: " + normalized, error, MAX_TRACE_ENTRIES);
    result.technical = error.what();
    diagnostic["error_type"] = error_type_name(error);
    diagnostic["technical"] = result.technical;
    diagnostic["traceback"] = trace;
    result.fallback_item = find_captured_pinterest_fallback(store, normalized);
    if (result.fallback_item) diagnostic["fallback"] = FALLBACK_SOURCE;
    write_pinterest_diagnostic(log_file, normalized, diagnostic["stage"].get<std::string>(), result.technical, trace);
  }
  return result;
}

}  // namespace plumora::pinterest
