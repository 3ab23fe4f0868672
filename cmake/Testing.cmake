# Tests that bind port 8765 run each in a network namespace of their own, so
# that runs never collide with each other or with a running Plumora.
find_program(UNSHARE unshare REQUIRED)
function(plumora_add_netns_test target)
  add_test(NAME ${target}
    COMMAND ${UNSHARE} -n sh -c "ip link set lo up && exec \"$0\"" $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "PLUMORA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Unit tests with no network. Extra arguments go to gtest_discover_tests, e.g.
# PROPERTIES LABELS concurrency for the tests the ThreadSanitizer stage runs.
function(plumora_add_unit_test target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${ARGN})
endfunction()
