#pragma once
// Handlers of the Pinterest analysis endpoints.
#include "api/api.h"

namespace plumora::pinterest {

api::Reply pinterest_profile_context(api::ApiRequest const&, api::ServiceState&);
api::Reply pinterest_analyze_captured_page(api::ApiRequest const&, api::ServiceState&);
api::Reply analyze_url(api::ApiRequest const&, api::ServiceState&);
api::Reply deep_analyze(api::ApiRequest const&, api::ServiceState&);
api::Reply classify_pinterest(api::ApiRequest const&, api::ServiceState&);
api::Reply pinterest_diagnostic(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::pinterest
