# Every Windows program carries a version resource with the product version
# (the project's, as the Linux package has it) and an application manifest:
# per-monitor DPI awareness, Windows 10/11, UTF-8 as the active code page,
# long paths.
set(PLUMORA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

# plumora_windows_resources(TARGET DESCRIPTION): DESCRIPTION is the file's
# description that Explorer shows.
function(plumora_windows_resources target description)
  set(PLUMORA_PROGRAM ${target})
  set(PLUMORA_DESCRIPTION "${description}")
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${manifest} @ONLY)
  set(PLUMORA_MANIFEST ${manifest})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${resource} @ONLY)
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_sources(${target} PRIVATE ${resource})
endfunction()
