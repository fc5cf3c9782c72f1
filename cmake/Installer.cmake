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

# The installer's file list, by name, so that the uninstaller and the next version's installer
# remove only what was installed. The resources are the files the build copies beside the program
# (cmake/Resources.cmake). files.nsh gives installer/tolvane.nsi three macros, each calling the
# macro it is given once per item: ResourceFiles (the name inside the install folder and the file
# to pack), ResourceNames (the name alone) and ResourceFolders (inner folders first, so that each
# RMDir goes only once it is empty), and LONGEST_NAME, the length of the longest name a file of the
# install has inside its folder (the folder page refuses a folder too long for it).
set(installer_dir ${CMAKE_BINARY_DIR}/installer)
set(file_lines "")
set(name_lines "")
set(folders "")
set(resource_files "")
# The programs, the uninstaller and the list of installed files are named in tolvane.nsi itself.
set(longest_name 0)
foreach(fixed tolvane.exe tolvane-cli.exe WebView2Loader.dll uninstall.exe arquivos-instalados.txt)
  string(LENGTH "${fixed}" length)
  if(length GREATER longest_name)
    set(longest_name ${length})
  endif()
endforeach()
foreach(resource IN LISTS TOLVANE_RESOURCES)
  tolvane_resource_file(${resource} resource_file)
  list(APPEND resource_files "${resource_file}")
  get_filename_component(folder "${resource}" DIRECTORY)
  string(REPLACE "/" "\\" windows_resource "${resource}")
  string(APPEND file_lines "  !insertmacro $\{_call} \"${windows_resource}\" \"${resource_file}\"\n")
  string(APPEND name_lines "  !insertmacro $\{_call} \"${windows_resource}\"\n")
  string(LENGTH "${resource}" length)
  if(length GREATER longest_name)
    set(longest_name ${length})
  endif()
  while(folder AND NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(SORT folders)
list(REVERSE folders)
set(folder_lines "")
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND folder_lines "  !insertmacro $\{_call} \"${windows_folder}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${installer_dir}/files.nsh CONTENT
"; Made by cmake/Installer.cmake from resources/.
!define LONGEST_NAME ${longest_name}
!macro ResourceFiles _call
${file_lines}!macroend
!macro ResourceNames _call
${name_lines}!macroend
!macro ResourceFolders _call
${folder_lines}!macroend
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
