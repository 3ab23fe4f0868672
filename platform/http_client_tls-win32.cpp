#include "platform/http_client_tls.h"

namespace plumora::platform {

// Schannel checks against the system's own store, which nothing loads per transfer.
void share_certificate_store(CURL*) {}

}  // namespace plumora::platform
