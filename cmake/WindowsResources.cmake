# The Windows resources of an executable: its application manifest (DPI awareness, the supported
# systems, common controls 6, long paths) and its version information, both generated from the
# templates in src/app/entry/ with the version of resources/version.json (PROJECT_VERSION).
#   tolvane_windows_resources(<target> <file name> <description>)
set(TOLVANE_RESOURCE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../src/app/entry)
function(tolvane_windows_resources target file_name description)
  set(TOLVANE_RES_FILE ${file_name})
  set(TOLVANE_RES_NAME ${target})
  set(TOLVANE_RES_DESCRIPTION ${description})
  set(TOLVANE_RES_VERSION ${PROJECT_VERSION})
  # Four numbers, as the fixed part of the version information and an assembly identity need.
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(TRANSFORM parts REPLACE "^$" "0")
  list(JOIN parts "," TOLVANE_RES_VERSION_COMMAS)
  list(JOIN parts "." TOLVANE_RES_VERSION4)
  set(folder ${CMAKE_BINARY_DIR}/windows-resources)
  set(TOLVANE_RES_MANIFEST ${folder}/${target}.manifest)
  configure_file(${TOLVANE_RESOURCE_TEMPLATES}/tolvane.manifest.in ${TOLVANE_RES_MANIFEST} @ONLY)
  configure_file(${TOLVANE_RESOURCE_TEMPLATES}/resources.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  # The resource compiler reads the manifest file: a changed manifest builds the .rc again.
  set_source_files_properties(${folder}/${target}.rc PROPERTIES OBJECT_DEPENDS ${TOLVANE_RES_MANIFEST})
  if(MSVC)
    # The manifest is the .rc's own; the linker's would be a second one.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
