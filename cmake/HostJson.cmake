# nlohmann-json for a cross-build that has no build of its own for the target: the header-only
# library of the host. Its folder is the host's /usr/include, which would put glibc's headers before
# mingw's, so a folder of the build's own holds only a link to it.
find_path(TOLVANE_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(tolvane_nlohmann_only ${CMAKE_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${tolvane_nlohmann_only})
file(CREATE_LINK ${TOLVANE_NLOHMANN_DIR}/nlohmann ${tolvane_nlohmann_only}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${tolvane_nlohmann_only})
