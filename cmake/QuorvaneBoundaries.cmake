# The application library and the host meet only on the tunnel channel. The include layout keeps
# host headers out of the application's reach (the engine publishes an include root that holds
# engine/ alone); this check keeps the link side honest: configuring fails when a target under
# app/ links a host target or names the source root (which holds host/) as an include folder.

function(_quorvane_targets_below dir out)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS _children)
        _quorvane_targets_below(${child} _below)
        list(APPEND _targets ${_below})
    endforeach()
    set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(quorvane_check_app_boundary)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/app/CMakeLists.txt OR QUORVANE_QT_FREE_ONLY)
        return()
    endif()
    _quorvane_targets_below(${PROJECT_SOURCE_DIR}/app _app_targets)
    foreach(target IN LISTS _app_targets)
        get_target_property(_type ${target} TYPE)
        set(_libraries)
        set(_includes)
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES
                         INTERFACE_INCLUDE_DIRECTORIES)
            if(_type STREQUAL "INTERFACE_LIBRARY" AND NOT property MATCHES "^INTERFACE_")
                continue()
            endif()
            get_target_property(_value ${target} ${property})
            if(NOT _value)
                continue()
            endif()
            if(property MATCHES "LINK_LIBRARIES")
                list(APPEND _libraries ${_value})
            else()
                list(APPEND _includes ${_value})
            endif()
        endforeach()
        foreach(library IN LISTS _libraries)
            if(TARGET ${library})
                get_target_property(_library_dir ${library} SOURCE_DIR)
                if(_library_dir MATCHES "^${PROJECT_SOURCE_DIR}/host(/|$)")
                    message(FATAL_ERROR
                        "${target} (under app/) links the host target ${library}: the "
                        "application reaches the host only over the tunnel channel")
                endif()
            endif()
        endforeach()
        foreach(include IN LISTS _includes)
            if(include STREQUAL PROJECT_SOURCE_DIR OR
               include MATCHES "^${PROJECT_SOURCE_DIR}/host(/|$)")
                message(FATAL_ERROR
                    "${target} (under app/) includes from ${include}, which holds the host's "
                    "headers: the application reaches the host only over the tunnel channel")
            endif()
        endforeach()
    endforeach()
endfunction()

# The screens: one folder per screen under app/src/features. The shell shows the pages and may
# include them; a page includes its own folder, the shell and what lies below (widgets, styles,
# core), never another page. Below the screens nothing includes a screen or the root, so the
# include graph only ever runs downward. Checked on the sources' text at configure time, so the
# mistake is named before anything compiles (each time the build is configured).
function(quorvane_check_screen_boundaries)
    set(_src ${PROJECT_SOURCE_DIR}/app/src)
    if(NOT EXISTS ${_src}/features OR QUORVANE_QT_FREE_ONLY)
        return()
    endif()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${_src}/*.h ${_src}/*.cpp)
    foreach(source IN LISTS _sources)
        file(RELATIVE_PATH _relative ${_src} ${source})
        file(STRINGS ${source} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        string(REGEX MATCH "^[^/]+" _top "${_relative}")
        set(_screen "")
        if(_top STREQUAL "features")
            string(REGEX REPLACE "^features/([^/]+)/.*" "\\1" _screen "${_relative}")
        endif()
        foreach(line IN LISTS _includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" _header "${line}")
            set(_fault "")
            if(_header MATCHES "^features/([^/]+)/")
                set(_target_screen ${CMAKE_MATCH_1})
                if(NOT _top STREQUAL "features" AND NOT _relative MATCHES "^app\\.(h|cpp)$")
                    set(_fault "${_top}/ lies below the screens")
                elseif(_screen AND NOT _screen STREQUAL "shell" AND
                       NOT _target_screen STREQUAL _screen AND
                       NOT _target_screen STREQUAL "shell")
                    set(_fault "a page includes only its own folder and the shell")
                endif()
            elseif(_header STREQUAL "app.h" AND NOT _relative MATCHES "^app\\.(h|cpp)$")
                set(_fault "only the root includes itself")
            endif()
            if(_fault)
                message(FATAL_ERROR
                    "app/src/${_relative} includes \"${_header}\": ${_fault}")
            endif()
        endforeach()
    endforeach()
endfunction()
