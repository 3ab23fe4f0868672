#pragma once
// The extractor endpoints: which yt-dlp runs, its update and its rollback.
#include "server/api.h"

namespace plumora::extractor {

api::Reply extractor_info(api::ApiRequest const&, server::Service&);
api::Reply extractor_update(api::ApiRequest const&, server::Service&);
api::Reply extractor_roll_back(api::ApiRequest const&, server::Service&);

}  // namespace plumora::extractor
