#pragma once
// Endpoints of pasted links: analysis and download.
#include "api/api.h"

namespace plumora::social {

api::Reply social_analyze(api::ApiRequest const&, api::ServiceState&);
api::Reply social_download(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::social
