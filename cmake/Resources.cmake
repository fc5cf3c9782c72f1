# Copies resources/ beside the executables. configure_file makes CMake re-run when a resource
# changes, and CONFIGURE_DEPENDS notices added or removed files.
file(GLOB_RECURSE TOLVANE_RESOURCES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}/resources ${PROJECT_SOURCE_DIR}/resources/*)

# The page ships as one document (cmake/PageBundle.cmake): index.html is taken from the build's own
# folder, every other file from resources/.
include(${CMAKE_CURRENT_LIST_DIR}/PageBundle.cmake)
set(TOLVANE_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
tolvane_bundle_page(${PROJECT_SOURCE_DIR}/resources/index.html ${TOLVANE_PAGE_DIR} tolvane_page_modules)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tolvane_page_modules})
# The page's modules and style sheets are inside the shipped index.html, and ship no other way.
list(FILTER TOLVANE_RESOURCES EXCLUDE REGEX "^(js|css)/")
# The file a shipped resource is copied from.
function(tolvane_resource_file resource out)
  if(resource STREQUAL "index.html")
    set(${out} ${TOLVANE_PAGE_DIR}/${resource} PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_SOURCE_DIR}/resources/${resource} PARENT_SCOPE)
  endif()
endfunction()

foreach(resource IN LISTS TOLVANE_RESOURCES)
  tolvane_resource_file(${resource} file)
  configure_file(${file} ${TOLVANE_BIN_DIR}/${resource} COPYONLY)
endforeach()
