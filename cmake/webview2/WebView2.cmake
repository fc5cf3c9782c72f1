# The WebView2 SDK for the Windows build: the NuGet package Microsoft.Web.WebView2 at the version
# pinned here, fetched as the package file it is (a zip) and checked against the SHA-512 that NuGet
# publishes for it, then unpacked into this build folder once (a package already in place is not
# fetched again, so builds stay fast). No .NET SDK is needed. Gives the interface target
# tolvane_webview2_sdk (the SDK's headers) and TOLVANE_WEBVIEW2_LOADER, the x64 WebView2Loader.dll
# that is copied beside the executables: the program loads it at run time, so no import library is
# linked.
set(TOLVANE_WEBVIEW2_VERSION 1.0.4314.35)
set(TOLVANE_WEBVIEW2_SHA512
    70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433)
# Another address for the same file (a mirror, a copy on disk as file://...) may be given; the file
# must still have the pinned digest.
set(TOLVANE_WEBVIEW2_URL
    "https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/${TOLVANE_WEBVIEW2_VERSION}/microsoft.web.webview2.${TOLVANE_WEBVIEW2_VERSION}.nupkg"
    CACHE STRING "Where the Microsoft.Web.WebView2 package file is fetched from")
include(${CMAKE_CURRENT_LIST_DIR}/FetchPackage.cmake)

# The folder is the one a NuGet restore would have made, so the SDK's files (WebView2.idl among
# them) are where a developer who knows NuGet looks for them.
set(webview2_package ${CMAKE_BINARY_DIR}/nuget/microsoft.web.webview2/${TOLVANE_WEBVIEW2_VERSION})
set(webview2_root ${webview2_package}/build/native)
tolvane_fetch_package(URL "${TOLVANE_WEBVIEW2_URL}" SHA512 ${TOLVANE_WEBVIEW2_SHA512}
  DESTINATION ${webview2_package}
  REQUIRE build/native/include/WebView2.h build/native/x64/WebView2Loader.dll)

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
