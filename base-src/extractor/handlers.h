#pragma once
// The extractor endpoints: which yt-dlp runs, its update and its rollback.
#include "api/api.h"

namespace plumora::extractor {

api::Reply extractor_info(api::ApiRequest const&, api::ServiceState&);
api::Reply extractor_update(api::ApiRequest const&, api::ServiceState&);
api::Reply extractor_roll_back(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::extractor
