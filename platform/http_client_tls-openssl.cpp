#include "platform/http_client_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace plumora::platform {

namespace {

X509_STORE* certificate_store() {
  // OpenSSL locks a store that several contexts share.
  static X509_STORE* const store = [] {
    X509_STORE* const loaded = X509_STORE_new();
    if (loaded != nullptr) X509_STORE_set_default_paths(loaded);
    return loaded;
  }();
  return store;
}

CURLcode use_shared_store(CURL*, void* context, void*) {
  X509_STORE* const store = certificate_store();
  if (store == nullptr) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
  return CURLE_OK;
}

}  // namespace

void share_certificate_store(CURL* easy) {
  // curl loads nothing itself, and is handed the shared store for each context.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_shared_store);
}

}  // namespace plumora::platform
