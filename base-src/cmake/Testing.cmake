# Tests that bind port 8765 run each in a network namespace of their own, so
# that runs never collide with each other or with a running Plumora.
find_program(UNSHARE unshare REQUIRED)
function(plumora_add_netns_test target)
  add_test(NAME ${target}
    COMMAND ${UNSHARE} -n sh -c "ip link set lo up && exec \"$0\"" $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "PLUMORA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# The HTTP-level suite `target` once more, against the plumora-service.exe of
# the Windows build folder PLUMORA_WINDOWS_BUILD (scripts/build-windows.sh)
# under Wine, without the cases of the gtest pattern `left_out`. Labelled
# windows.
set(PLUMORA_WINDOWS_BUILD "" CACHE PATH "A Windows build folder whose service the HTTP-level tests also run")
function(plumora_add_windows_service_test target left_out)
  if(NOT PLUMORA_WINDOWS_BUILD)
    return()
  endif()
  add_test(NAME ${target}_windows
    COMMAND ${UNSHARE} -n sh -c "ip link set lo up && exec \"$0\" --gtest_filter=\"-$1\"" $<TARGET_FILE:${target}>
      "${left_out}")
  set_tests_properties(${target}_windows PROPERTIES LABELS windows ENVIRONMENT
    "PLUMORA_BUILD_DIR=${CMAKE_BINARY_DIR};PLUMORA_SERVICE_EXE=${PLUMORA_WINDOWS_BUILD}/plumora-service.exe;PLUMORA_WINE_PREFIX=${PLUMORA_WINDOWS_BUILD}/wine")
endfunction()

# Unit tests with no network. Extra arguments go to gtest_discover_tests, e.g.
# PROPERTIES LABELS concurrency for the tests the ThreadSanitizer stage runs.
function(plumora_add_unit_test target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${ARGN})
endfunction()
