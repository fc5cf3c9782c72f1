# The page as it ships: its ES modules joined into one classic script by esbuild (pinned by
# cmake/page-build/package-lock.json, installed by scripts/install-page-deps.sh), and index.html
# loading that script instead of the entry module; cmake/page-build/bundle.mjs does the work. The
# modules in resources/js stay the source; this is made again whenever CMake runs, and CMake runs
# again when a module it read changes.
#
# As a script: cmake -DPAGE=<index.html> -DOUTPUT_DIR=<folder> -P PageBundle.cmake
# writes <folder>/index.html and <folder>/js/<entry>.bundle.js.

cmake_minimum_required(VERSION 3.25)  # also when run as a script
set(_tolvane_page_build_dir ${CMAKE_CURRENT_LIST_DIR}/page-build)

# Writes OUTPUT_DIR/index.html and OUTPUT_DIR/js/<entry>.bundle.js. READ_VAR gets the module files
# read.
function(tolvane_bundle_page page output_dir read_var)
  find_program(TOLVANE_NODE NAMES node nodejs REQUIRED)
  if(NOT EXISTS ${_tolvane_page_build_dir}/node_modules/esbuild)
    message(FATAL_ERROR "page bundle: esbuild is not installed in ${_tolvane_page_build_dir}: run bash scripts/install-deps.sh")
  endif()
  execute_process(COMMAND ${TOLVANE_NODE} ${_tolvane_page_build_dir}/bundle.mjs ${page} ${output_dir}
                  OUTPUT_VARIABLE read ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}")
  endif()
  string(STRIP "${read}" read)
  string(REPLACE "\n" ";" read "${read}")
  # The joining itself is an input too: a new esbuild or a changed script makes another bundle.
  list(APPEND read ${_tolvane_page_build_dir}/bundle.mjs ${_tolvane_page_build_dir}/package-lock.json)
  set(${read_var} "${read}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT PAGE OR NOT OUTPUT_DIR)
    message(FATAL_ERROR "usage: cmake -DPAGE=<index.html> -DOUTPUT_DIR=<folder> -P PageBundle.cmake")
  endif()
  tolvane_bundle_page("${PAGE}" "${OUTPUT_DIR}" read)
endif()
