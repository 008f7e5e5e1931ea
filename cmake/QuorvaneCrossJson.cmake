# nlohmann_json for the cross build: it is headers only, so they come from the build machine,
# through a folder that holds nlohmann/ alone (the machine's whole /usr/include would shadow
# MinGW's own headers). Provides the target name a native find_package gives.
include_guard(GLOBAL)

if(NOT TARGET nlohmann_json::nlohmann_json)
    find_path(QUORVANE_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
        PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(_json_root ${CMAKE_BINARY_DIR}/json-include)
    file(MAKE_DIRECTORY ${_json_root})
    if(NOT EXISTS ${_json_root}/nlohmann)
        file(CREATE_LINK ${QUORVANE_NLOHMANN_JSON_INCLUDE}/nlohmann ${_json_root}/nlohmann
             SYMBOLIC COPY_ON_ERROR)
    endif()
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_json_root})
endif()
