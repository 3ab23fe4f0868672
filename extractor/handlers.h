#pragma once
// The extractor endpoints: which yt-dlp runs, its update and its rollback.
#include "server/api.h"

Reply extractor_info(ApiRequest const&, Service&);
Reply extractor_update(ApiRequest const&, Service&);
Reply extractor_roll_back(ApiRequest const&, Service&);
