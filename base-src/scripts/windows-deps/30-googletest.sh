# Windows library step: googletest.
plain_cmake_library googletest googletest -Dgtest_disable_pthreads=OFF
