#include "server/routes.h"

#include "collection/handlers.h"
#include "download/handlers.h"
#include "pinterest/handlers.h"
#include "server/handlers.h"
#include "social/handlers.h"
#include "tasks/handlers.h"

namespace {

// In registration order; each path matches exactly, for the one method shown.
constexpr Route ROUTES[] = {
    {"GET", "/", index},
    {"GET", "/api/health", health},
    {"GET", "/api/extension/info", extension_info},
    {"POST", "/api/extension/open-folder", extension_open_folder},
    {"GET", "/api/bridge/health", bridge_health},
    {"GET", "/api/bridge/state", bridge_state},
    {"GET", "/api/items", list_items},
    {"POST", "/api/add", add_items},
    {"POST", "/api/clear", clear_items},
    {"POST", "/api/delete", delete_items},
    {"POST", "/api/download", download_items, true},
    {"POST", "/api/social/analyze", social_analyze, true},
    {"POST", "/api/social/download", social_download, true},
    {"POST", "/api/pinterest/profile-context", pinterest_profile_context, true},
    {"POST", "/api/pinterest/analyze-captured-page", pinterest_analyze_captured_page, true},
    {"POST", "/api/analyze-url", analyze_url, true},
    {"POST", "/api/deep-analyze", deep_analyze, true},
    {"POST", "/api/download-pinterest-video", download_pinterest_video, true},
    {"POST", "/api/classify-pinterest", classify_pinterest, true},
    {"POST", "/api/select-folder", select_folder},
    {"GET", "/api/default-folders", default_folders},
    {"POST", "/api/validate-output-folder", validate_output_folder},
    {"GET", "/api/pinterest-diagnostic", pinterest_diagnostic},
    {"GET", "/api/tasks", list_tasks},
    {"POST", "/api/cancel", cancel_task},
    {"POST", "/api/open-path", open_written_path},
};

}  // namespace

std::span<Route const> route_table() { return ROUTES; }
