# A built program finds its data folders beside its own program file, exactly
# as an installed one does, so the build tree mirrors the installed layout.
set(PLUMORA_DATA_FOLDERS templates static assets extension)
set(PLUMORA_STAMP ${CMAKE_BINARY_DIR}/data-folders.stamp)
file(GLOB_RECURSE PLUMORA_DATA_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/templates/* ${CMAKE_SOURCE_DIR}/static/*
  ${CMAKE_SOURCE_DIR}/assets/* ${CMAKE_SOURCE_DIR}/extension/*)
set(_copy_commands)
foreach(folder IN LISTS PLUMORA_DATA_FOLDERS)
  list(APPEND _copy_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
endforeach()
add_custom_command(OUTPUT ${PLUMORA_STAMP}
  ${_copy_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${PLUMORA_STAMP}
  DEPENDS ${PLUMORA_DATA_FILES}
  COMMENT "Placing the data folders beside the programs")
add_custom_target(data_folders ALL DEPENDS ${PLUMORA_STAMP})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
