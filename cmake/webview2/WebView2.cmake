# The WebView2 SDK for the Windows build, from NuGet by name at the version webview2-sdk.csproj pins,
# restored into this build folder once (a restore that is already there is skipped, so builds stay
# fast). Gives the interface target tolvane_webview2_sdk (the SDK's headers) and
# TOLVANE_WEBVIEW2_LOADER, the x64 WebView2Loader.dll that is copied beside the executables: the
# program loads it at run time, so no import library is linked.
set(webview2_project ${CMAKE_CURRENT_LIST_DIR}/webview2-sdk.csproj)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${webview2_project})
file(READ ${webview2_project} webview2_project_text)
if(NOT webview2_project_text MATCHES "Include=\"Microsoft.Web.WebView2\" Version=\"([0-9.]+)\"")
  message(FATAL_ERROR "webview2-sdk.csproj names no version of Microsoft.Web.WebView2")
endif()
set(TOLVANE_WEBVIEW2_VERSION ${CMAKE_MATCH_1})
set(webview2_packages ${CMAKE_BINARY_DIR}/nuget)
set(webview2_root ${webview2_packages}/microsoft.web.webview2/${TOLVANE_WEBVIEW2_VERSION}/build/native)

if(NOT EXISTS ${webview2_root}/include/WebView2.h OR NOT EXISTS ${webview2_root}/x64/WebView2Loader.dll)
  find_program(TOLVANE_DOTNET dotnet REQUIRED)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${TOLVANE_WEBVIEW2_VERSION} from NuGet")
  # The restore's own files stay in the build folder too, never beside the project file.
  execute_process(
    COMMAND ${TOLVANE_DOTNET} restore ${webview2_project} --packages ${webview2_packages}
            -p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/nuget-restore/
            -p:MSBuildProjectExtensionsPath=${CMAKE_BINARY_DIR}/nuget-restore/ --nologo -v:q
    RESULT_VARIABLE webview2_restored)
  if(NOT webview2_restored EQUAL 0 OR NOT EXISTS ${webview2_root}/include/WebView2.h)
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${TOLVANE_WEBVIEW2_VERSION} failed")
  endif()
endif()

# WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h on a file system that
# tells the two apart: a folder of this build's own holds a header of that name that includes it.
set(webview2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(MAKE_DIRECTORY ${webview2_shim})
file(CONFIGURE OUTPUT ${webview2_shim}/EventToken.h CONTENT "#pragma once\n#include <eventtoken.h>\n")

add_library(tolvane_webview2_sdk INTERFACE)
target_include_directories(tolvane_webview2_sdk SYSTEM INTERFACE ${webview2_root}/include ${webview2_shim})
set(TOLVANE_WEBVIEW2_LOADER ${webview2_root}/x64/WebView2Loader.dll)

# Beside the executables, where the program looks for it.
add_custom_command(OUTPUT ${TOLVANE_BIN_DIR}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOLVANE_WEBVIEW2_LOADER} ${TOLVANE_BIN_DIR}/WebView2Loader.dll
  DEPENDS ${TOLVANE_WEBVIEW2_LOADER} VERBATIM)
add_custom_target(tolvane_webview2_loader ALL DEPENDS ${TOLVANE_BIN_DIR}/WebView2Loader.dll)
