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
