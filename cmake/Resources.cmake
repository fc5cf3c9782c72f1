# Copies resources/ beside the executables. configure_file makes CMake re-run when a resource
# changes, and CONFIGURE_DEPENDS notices added or removed files.
file(GLOB_RECURSE TOLVANE_RESOURCES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}/resources ${PROJECT_SOURCE_DIR}/resources/*)
foreach(resource IN LISTS TOLVANE_RESOURCES)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${resource} ${TOLVANE_BIN_DIR}/${resource} COPYONLY)
endforeach()
