# The window toolkit's Wine tests, included by the Windows tests' CMake file once the tests'
# target tolvane-wine-tests exists: the toolkit linked into it, the toolkit probe, and the tests of
# tolvane.exe itself, which are registered only when the program is built for Windows.
if(TARGET tolvane_core)
  set(toolkit_tests_portable tolvane_core)
else()
  set(toolkit_tests_portable tolvane_windows_core)
endif()
target_link_libraries(tolvane-wine-tests PRIVATE tolvane_toolkit_win32)
target_sources(tolvane-wine-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows/started_process.cpp)
# The toolkit's start as the program's two branches make it, for the start-failure tests.
add_executable(tolvane-toolkit-probe WIN32 ${PROJECT_SOURCE_DIR}/tests/windows/toolkit_probe/toolkit_probe.cpp ${TOLVANE_ICON_RC})
target_link_libraries(tolvane-toolkit-probe PRIVATE tolvane_toolkit_win32 tolvane_warnings)
if(MINGW)
  target_link_options(tolvane-toolkit-probe PRIVATE -municode)  # its entry is wmain; MSVC finds it alone
endif()
add_dependencies(tolvane-wine-tests tolvane-toolkit-probe)
# The program itself, once the whole program is built for Windows: its cases hold the program's
# mutex name, which NamedMutex.* looks for too, so they run alone.
add_executable(tolvane-wine-program-tests ${PROJECT_SOURCE_DIR}/tests/windows/program/program_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/windows/started_process.cpp ${PROJECT_SOURCE_DIR}/tests/windows/wine_support.cpp)
target_include_directories(tolvane-wine-program-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(tolvane-wine-program-tests PRIVATE ${toolkit_tests_portable} tolvane_platform GTest::gtest_main tolvane_warnings)
if(TARGET tolvane)
  add_dependencies(tolvane-wine-program-tests tolvane)
  gtest_discover_tests(tolvane-wine-program-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
# The resources of the built executables, read back through the system's own calls.
if(TARGET tolvane)
  add_executable(tolvane-wine-resource-tests ${PROJECT_SOURCE_DIR}/tests/windows/program/resources_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/windows/wine_support.cpp)
  target_include_directories(tolvane-wine-resource-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
  target_link_libraries(tolvane-wine-resource-tests PRIVATE ${toolkit_tests_portable} tolvane_platform version
    GTest::gtest_main tolvane_warnings)
  add_dependencies(tolvane-wine-resource-tests tolvane tolvane-cli)
  gtest_discover_tests(tolvane-wine-resource-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
endif()
# The main window planned and opened on a screen of a test's choosing (a Wine virtual desktop).
add_executable(tolvane-window-probe ${PROJECT_SOURCE_DIR}/tests/windows/window_probe/window_probe.cpp)
target_include_directories(tolvane-window-probe PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(tolvane-window-probe PRIVATE ${toolkit_tests_portable} tolvane_toolkit_win32 tolvane_platform tolvane_warnings)
if(MINGW)
  target_link_options(tolvane-window-probe PRIVATE -municode)  # its entry is wmain; MSVC finds it alone
endif()
# The window on small screens, in Wine virtual desktops: once one has opened, every process of the
# session is told its size, so these run in a Wine session and prefix of their own.
add_executable(tolvane-wine-screen-tests ${PROJECT_SOURCE_DIR}/tests/windows/small_screen/small_screen_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/windows/wine_support.cpp)
target_include_directories(tolvane-wine-screen-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(tolvane-wine-screen-tests PRIVATE ${toolkit_tests_portable} tolvane_platform GTest::gtest_main tolvane_warnings)
add_dependencies(tolvane-wine-screen-tests tolvane-window-probe)
add_test(NAME MainWindowPlace.OnSmallScreens
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/small_screens.sh $<TARGET_FILE:tolvane-wine-screen-tests>
          ${CMAKE_BINARY_DIR}/wine-prefix-screens)
set_tests_properties(MainWindowPlace.OnSmallScreens PROPERTIES TIMEOUT 300)
