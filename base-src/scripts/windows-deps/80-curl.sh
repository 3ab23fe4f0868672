# Windows library step: curl.
folder=$(source_of curl)
if ! built curl "$folder"; then
  echo "== curl (Schannel)"
  cmake_library curl "$folder" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF
  mark_built curl "$folder"
fi
