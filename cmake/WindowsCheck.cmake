# The Windows cross-check: what compiles for Windows on this machine. Debian has no Windows build
# of ICU (nor of the other libraries), so it holds the platform layer and the path code only.
set(TOLVANE_SRC ${PROJECT_SOURCE_DIR}/src)

add_library(tolvane_platform STATIC
  ${TOLVANE_SRC}/platform/platform_windows.cpp
  ${TOLVANE_SRC}/platform/embedding_windows.cpp
  ${TOLVANE_SRC}/purchase/store_embedding.cpp
  ${TOLVANE_SRC}/core/path_form.cpp)
target_include_directories(tolvane_platform PUBLIC ${TOLVANE_SRC})
target_link_libraries(tolvane_platform PUBLIC advapi32 shell32 user32 PRIVATE tolvane_warnings)

# Linking a program over every platform call proves that the libraries are complete, not only that
# the files compile.
add_executable(tolvane-platform-check ${PROJECT_SOURCE_DIR}/tests/windows/platform_check.cpp)
target_link_libraries(tolvane-platform-check PRIVATE tolvane_platform tolvane_warnings)
