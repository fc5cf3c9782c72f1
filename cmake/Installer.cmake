# The Windows installer: "cmake --build --preset windows-check --target tolvane-installer" runs
# installer/make-installer.sh (makensis, Debian's nsis) over the cross-built program, into
# build-windows/installer/Tolvane-Setup-<version>.exe. The version is resources/version.json's.
# A release (scripts/release.sh) packs stripped and signed copies of the programs with the same
# script and the files.nsh made here.
if(NOT WIN32)
  return()
endif()
find_program(TOLVANE_MAKENSIS makensis)
if(NOT TOLVANE_MAKENSIS)
  message(STATUS "makensis not found: no tolvane-installer target")
  return()
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/version.json)
file(READ ${PROJECT_SOURCE_DIR}/resources/version.json tolvane_version_json)
string(JSON TOLVANE_INSTALLER_VERSION GET "${tolvane_version_json}" version)

# The installer's file list, by name, so that the uninstaller removes only what was installed.
# The resources are the files the build copies beside the program (cmake/Resources.cmake).
set(installer_dir ${CMAKE_BINARY_DIR}/installer)
set(install_lines "")
set(uninstall_lines "")
set(folders "")
set(resource_files "")
foreach(resource IN LISTS TOLVANE_RESOURCES)
  tolvane_resource_file(${resource} resource_file)
  list(APPEND resource_files "${resource_file}")
  get_filename_component(folder "${resource}" DIRECTORY)
  string(REPLACE "/" "\\" windows_resource "${resource}")
  string(APPEND install_lines "  File \"/oname=${windows_resource}\" \"${resource_file}\"\n")
  string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${windows_resource}\"\n")
  while(folder AND NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
# Inner folders first: each RMDir goes only once it is empty.
list(SORT folders)
list(REVERSE folders)
set(folder_lines "")
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(PREPEND install_lines "  CreateDirectory \"$INSTDIR\\${windows_folder}\"\n")
  string(APPEND folder_lines "  RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${installer_dir}/files.nsh CONTENT
"; Made by cmake/Installer.cmake from resources/.
!ifdef INSTALL_FILES
${install_lines}!endif
!ifdef UNINSTALL_FILES
${uninstall_lines}${folder_lines}!endif
" @ONLY)

set(installer_output ${installer_dir}/Tolvane-Setup-${TOLVANE_INSTALLER_VERSION}.exe)
add_custom_command(OUTPUT ${installer_output}
  COMMAND bash ${PROJECT_SOURCE_DIR}/installer/make-installer.sh --strip ${TOLVANE_INSTALLER_VERSION}
          ${TOLVANE_BIN_DIR} ${installer_dir}/files.nsh ${installer_output}
  DEPENDS ${PROJECT_SOURCE_DIR}/installer/tolvane.nsi ${PROJECT_SOURCE_DIR}/installer/make-installer.sh
          ${installer_dir}/files.nsh tolvane tolvane-cli ${resource_files}
  COMMENT "makensis: Tolvane-Setup-${TOLVANE_INSTALLER_VERSION}.exe"
  VERBATIM)
add_custom_target(tolvane-installer DEPENDS ${installer_output})
