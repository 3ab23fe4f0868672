#pragma once
// How the HTTP client's transfers check HTTPS servers.
#include <curl/curl.h>

namespace plumora::platform {

// Makes `easy` check servers against the process's one store of the
// system's certificate authorities (OpenSSL's default file and folder, which
// SSL_CERT_FILE and SSL_CERT_DIR move), loaded at the first HTTPS transfer,
// instead of loading them into every new connection's context.
void share_certificate_store(CURL* easy);

}  // namespace plumora::platform
