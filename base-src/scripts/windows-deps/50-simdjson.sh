# Windows library step: simdjson.
plain_cmake_library simdjson simdjson -DSIMDJSON_DEVELOPER_MODE=OFF
