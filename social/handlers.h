#pragma once
// Endpoints of pasted links: analysis and download.
#include "api/api.h"

namespace plumora::social {

api::Reply social_analyze(api::ApiRequest const&, api::ServiceState&);
// An analysis or download of a link opens as that link.
tasks::Opening link_task_opening(api::ApiRequest const&, api::ServiceState&);
// A list's download opens as the list's title.
tasks::Opening list_task_opening(api::ApiRequest const&, api::ServiceState&);
api::Reply social_download(api::ApiRequest const&, api::ServiceState&);
// The chosen entries of an analysed list, as one task.
api::Reply social_download_list(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::social
