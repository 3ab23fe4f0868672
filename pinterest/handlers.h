#pragma once
// Handlers of the Pinterest analysis endpoints.
#include "server/api.h"

namespace plumora::pinterest {

api::Reply pinterest_profile_context(api::ApiRequest const&, server::Service&);
api::Reply pinterest_analyze_captured_page(api::ApiRequest const&, server::Service&);
api::Reply analyze_url(api::ApiRequest const&, server::Service&);
api::Reply deep_analyze(api::ApiRequest const&, server::Service&);
api::Reply classify_pinterest(api::ApiRequest const&, server::Service&);
api::Reply pinterest_diagnostic(api::ApiRequest const&, server::Service&);

}  // namespace plumora::pinterest
