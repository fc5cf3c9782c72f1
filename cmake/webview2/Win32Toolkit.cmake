# The window toolkit over Win32 and WebView2 (src/toolkit/win32/), for every Windows build. Before
# including it: TOLVANE_SRC (the src folder) and TOLVANE_TOOLKIT_PORTABLE (the library that holds
# the portable code it uses: origins, JSON text, the failure type).
include(${CMAKE_CURRENT_LIST_DIR}/WebView2.cmake)

file(GLOB win32_toolkit_sources CONFIGURE_DEPENDS ${TOLVANE_SRC}/toolkit/win32/*.cpp)
add_library(tolvane_toolkit_win32 STATIC ${win32_toolkit_sources})
# The call channel's script is portable; the Windows-only builds may not hold it otherwise.
if(NOT TARGET tolvane_core)
  target_sources(tolvane_toolkit_win32 PRIVATE ${TOLVANE_SRC}/toolkit/bridge_script.cpp)
endif()
target_include_directories(tolvane_toolkit_win32 PUBLIC ${TOLVANE_SRC})
target_compile_definitions(tolvane_toolkit_win32 PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tolvane_toolkit_win32
  PUBLIC ${TOLVANE_TOOLKIT_PORTABLE} tolvane_platform tolvane_webview2_sdk ole32 oleaut32 user32 gdi32 shell32 shlwapi uuid
  PRIVATE tolvane_warnings)
add_dependencies(tolvane_toolkit_win32 tolvane_webview2_loader)

# The program's icon inside its executable, which Explorer and the task bar show (the window loads
# app.ico from the program folder itself). Written here rather than kept in resources/, whose files
# all ship beside the program.
enable_language(RC)
set(TOLVANE_ICON_RC ${CMAKE_BINARY_DIR}/tolvane-icon.rc CACHE INTERNAL "the program's icon resource")
file(CONFIGURE OUTPUT ${TOLVANE_ICON_RC} CONTENT "1 ICON \"${PROJECT_SOURCE_DIR}/resources/app.ico\"\n")
