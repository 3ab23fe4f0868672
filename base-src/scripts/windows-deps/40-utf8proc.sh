# Windows library step: utf8proc.
plain_cmake_library utf8proc utf8proc
