# The Windows cross-build (mingw-w64): what compiles for Windows on this machine, and its tests,
# run by CTest through Wine. Debian has no Windows build of ICU, curl, OpenSSL, uriparser or
# wxWidgets, so it holds the platform layer and the portable code that needs none of them; the
# system's own case mapping stands in for ICU's.
set(TOLVANE_SRC ${PROJECT_SOURCE_DIR}/src)

add_library(tolvane_platform STATIC
  ${TOLVANE_SRC}/platform/platform_windows.cpp
  ${TOLVANE_SRC}/platform/embedding_windows.cpp
  ${TOLVANE_SRC}/platform/unicode_lower_windows.cpp
  ${TOLVANE_SRC}/purchase/store_embedding.cpp
  ${TOLVANE_SRC}/core/path_form.cpp)
target_include_directories(tolvane_platform PUBLIC ${TOLVANE_SRC})
target_link_libraries(tolvane_platform PUBLIC advapi32 shell32 user32 ole32 PRIVATE tolvane_warnings)

# nlohmann-json is header-only, but its folder is the host's /usr/include, which would put glibc's
# headers before mingw's: a folder of our own holds only a link to it.
find_path(TOLVANE_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(nlohmann_only ${CMAKE_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${nlohmann_only})
file(CREATE_LINK ${TOLVANE_NLOHMANN_DIR}/nlohmann ${nlohmann_only}/nlohmann SYMBOLIC)

# The portable code without ICU, curl, OpenSSL, uriparser or wx: the scanner and discovery, the
# status rules, the JSON files, and the main window's size rule.
add_library(tolvane_windows_core STATIC
  ${TOLVANE_SRC}/core/utf8.cpp
  ${TOLVANE_SRC}/core/json_file.cpp
  ${TOLVANE_SRC}/core/system_error_text.cpp
  ${TOLVANE_SRC}/scanner/catalog.cpp
  ${TOLVANE_SRC}/scanner/discover.cpp
  ${TOLVANE_SRC}/scanner/pack_names.cpp
  ${TOLVANE_SRC}/scanner/scan.cpp
  ${TOLVANE_SRC}/app/main_window.cpp
  ${TOLVANE_SRC}/toolkit/origin.cpp)
target_include_directories(tolvane_windows_core SYSTEM PUBLIC ${nlohmann_only})
target_link_libraries(tolvane_windows_core PUBLIC tolvane_platform PRIVATE tolvane_warnings)

# ---- The window toolkit over Win32 + WebView2 (the SDK restored from NuGet into this build) ----
set(TOLVANE_TOOLKIT_PORTABLE tolvane_windows_core)
include(${PROJECT_SOURCE_DIR}/cmake/webview2/Win32Toolkit.cmake)
# ---- end of the window toolkit ----

# Linking a program over every platform call proves that the libraries are complete, not only that
# the files compile.
add_executable(tolvane-platform-check ${PROJECT_SOURCE_DIR}/tests/windows/platform_check.cpp)
target_link_libraries(tolvane-platform-check PRIVATE tolvane_platform tolvane_warnings)

# The tests, against Wine's real Win32 (scripts/test-windows.sh prepares Wine and runs them).
option(TOLVANE_WINE_TESTS "Build the Windows tests that run under Wine" ON)
if(NOT TOLVANE_WINE_TESTS)
  return()
endif()
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # mingw's posix threads are not pthreads to gtest
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# What the tests start: a program that records its arguments, holds a mutex, or plays the store
# window inside a host window of the test.
add_executable(tolvane-wine-helper ${PROJECT_SOURCE_DIR}/tests/windows/helper/wine_helper.cpp)
target_link_libraries(tolvane-wine-helper PRIVATE tolvane_platform tolvane_warnings)
target_link_options(tolvane-wine-helper PRIVATE -municode)

file(GLOB wine_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*_test.cpp)
list(APPEND wine_test_sources ${PROJECT_SOURCE_DIR}/tests/windows/wine_support.cpp)
add_executable(tolvane-wine-tests ${wine_test_sources})
target_link_libraries(tolvane-wine-tests PRIVATE tolvane_windows_core tolvane_platform GTest::gtest_main tolvane_warnings)
add_dependencies(tolvane-wine-tests tolvane-wine-helper)

enable_testing()
include(GoogleTest)
# A case that hangs under Wine fails after a minute instead of holding the whole run.
gtest_discover_tests(tolvane-wine-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# ---- The window toolkit's tests ----
include(${PROJECT_SOURCE_DIR}/tests/windows/toolkit_tests.cmake)
