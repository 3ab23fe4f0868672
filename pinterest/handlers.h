#pragma once
// Handlers of the Pinterest analysis endpoints.
#include "server/api.h"

Reply pinterest_profile_context(ApiRequest const&, Service&);
Reply pinterest_analyze_captured_page(ApiRequest const&, Service&);
Reply analyze_url(ApiRequest const&, Service&);
Reply deep_analyze(ApiRequest const&, Service&);
Reply classify_pinterest(ApiRequest const&, Service&);
Reply pinterest_diagnostic(ApiRequest const&, Service&);
