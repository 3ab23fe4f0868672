#pragma once
// Endpoints of pasted links: analysis and download.
#include "server/api.h"

Reply social_analyze(ApiRequest const&, Service&);
Reply social_download(ApiRequest const&, Service&);
