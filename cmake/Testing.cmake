# One test program, built and registered in one call:
#   plumora_test(<target> SOURCES <files> LINKS <libraries> [NETNS] [DEPENDS <targets>]
#                [LABELS <labels>] [PROPERTIES <name value ...>] [DEFINITIONS <defs>] [LINK_OPTIONS <options>])
# By default each of its GoogleTest cases is a test of its own, discovered at
# build time. NETNS registers the whole program as one test that runs in a
# network namespace of its own: programs that start the real service bind
# port 8765, and the namespace keeps runs from colliding with each other or
# with a running Plumora (PLUMORA_BUILD_DIR tells them where the build is).
# DEPENDS names targets the program runs (built first); LABELS and
# PROPERTIES go to every test registered.
find_program(UNSHARE unshare REQUIRED)
function(plumora_test target)
  cmake_parse_arguments(PARSE_ARGV 1 test "NETNS" "" "SOURCES;LINKS;DEPENDS;LABELS;PROPERTIES;DEFINITIONS;LINK_OPTIONS")
  if(test_UNPARSED_ARGUMENTS OR NOT test_SOURCES)
    message(FATAL_ERROR "plumora_test(${target}): no SOURCES, or unknown arguments ${test_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${target} ${test_SOURCES})
  target_link_libraries(${target} PRIVATE ${test_LINKS})
  if(test_DEPENDS)
    add_dependencies(${target} ${test_DEPENDS})
  endif()
  if(test_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${test_DEFINITIONS})
  endif()
  if(test_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${test_LINK_OPTIONS})
  endif()
  set(properties ${test_PROPERTIES})
  if(test_LABELS)
    list(APPEND properties LABELS "${test_LABELS}")
  endif()
  if(test_NETNS)
    add_test(NAME ${target}
      COMMAND ${UNSHARE} -n sh -c "ip link set lo up && exec \"$0\"" $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "PLUMORA_BUILD_DIR=${CMAKE_BINARY_DIR}" ${properties})
  elseif(properties)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30)
  endif()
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
