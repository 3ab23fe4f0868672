#pragma once
// Endpoints of pasted links: analysis and download.
#include "server/api.h"

namespace plumora::social {

api::Reply social_analyze(api::ApiRequest const&, server::Service&);
api::Reply social_download(api::ApiRequest const&, server::Service&);

}  // namespace plumora::social
