# Windows library step: nlohmann-json.
plain_cmake_library nlohmann-json3 nlohmann-json -DJSON_BuildTests=OFF
