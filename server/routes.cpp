#include "server/routes.h"

#include "collection/handlers.h"
#include "download/handlers.h"
#include "extractor/handlers.h"
#include "history/handlers.h"
#include "pinterest/handlers.h"
#include "server/handlers.h"
#include "social/handlers.h"
#include "tasks/handlers.h"

namespace plumora::server {

namespace {

// In registration order; each path matches exactly, for the one method shown.
constexpr Route ROUTES[] = {
    {"GET", "/", index},
    {"GET", "/api/health", health},
    {"GET", "/api/extension/info", extension_info},
    {"POST", "/api/extension/open-folder", extension_open_folder},
    {"GET", "/api/bridge/health", bridge_health},
    {"GET", "/api/bridge/state", bridge_state},
    {"GET", "/api/items", collection::list_items},
    {"POST", "/api/items/changes", collection::list_item_changes},
    {"POST", "/api/add", collection::add_items},
    {"POST", "/api/clear", collection::clear_items},
    {"POST", "/api/delete", collection::delete_items},
    {"POST", "/api/download", download::download_items, download::download_items_opening},
    {"POST", "/api/social/analyze", social::social_analyze, social::link_task_opening},
    {"POST", "/api/social/download", social::social_download, social::link_task_opening},
    {"POST", "/api/social/download-list", social::social_download_list, social::list_task_opening},
    {"POST", "/api/pinterest/profile-context", pinterest::pinterest_profile_context, pinterest::link_task_opening},
    {"POST", "/api/pinterest/analyze-captured-page", pinterest::pinterest_analyze_captured_page,
     pinterest::link_task_opening},
    {"POST", "/api/analyze-url", pinterest::analyze_url, pinterest::link_task_opening},
    {"POST", "/api/deep-analyze", pinterest::deep_analyze, pinterest::pins_task_opening},
    {"POST", "/api/download-pinterest-video", download::download_pinterest_video, download::pinterest_video_opening},
    {"POST", "/api/classify-pinterest", pinterest::classify_pinterest, pinterest::pins_task_opening},
    {"POST", "/api/select-folder", download::select_folder},
    {"GET", "/api/default-folders", download::default_folders},
    {"POST", "/api/validate-output-folder", download::validate_output_folder},
    {"GET", "/api/pinterest-diagnostic", pinterest::pinterest_diagnostic},
    {"GET", "/api/extractor", extractor::extractor_info},
    {"POST", "/api/extractor/update", extractor::extractor_update, extractor::extractor_update_opening},
    {"POST", "/api/extractor/rollback", extractor::extractor_roll_back},
    {"GET", "/api/tasks", tasks::list_tasks},
    {"POST", "/api/cancel", tasks::cancel_task},
    {"POST", "/api/open-path", download::open_written_path},
    {"GET", "/api/history", history::list_history},
    {"POST", "/api/history/clear", history::clear_history},
};

}  // namespace

// The span views the constant table without copying it, and stays valid until the program ends
// because the table has static storage. Its length comes from the array, so a new row needs no
// count changed.
std::span<Route const> route_table() { return ROUTES; }

}  // namespace plumora::server
