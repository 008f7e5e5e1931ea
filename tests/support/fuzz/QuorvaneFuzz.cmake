# libFuzzer targets for the parsers of outside input.
#
# quorvane_add_fuzzer(<name> SOURCES <files...> CORPUS <folder>
#                     [QT] [DEFINES <definitions...>] [MAX_LEN <bytes>])
#
# The main build may use another compiler than clang, so each fuzzer is built by a custom command
# that calls clang directly with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer. The
# entry file defines its entry with QUORVANE_DEFINE_FUZZ_ENTRY (fuzz_entry.h); under
# QUORVANE_FUZZER that also defines LLVMFuzzerTestOneInput, so the normal test executables can link several entries and
# replay their corpora. With QT, the entry is compiled against the system's Qt Core, QCoro and
# nlohmann headers (clang links against Qt built by another compiler without trouble).
#
# Registers a short CTest run over the committed corpus; new inputs go to the build folder,
# never into the tree. scripts/fuzz runs the same binaries for longer.
find_program(QUORVANE_CLANGXX NAMES clang++)

function(_quorvane_fuzz_plain_list out)
    set(result)
    foreach(item IN LISTS ARGN)
        # Generator expressions and the system include folder (which would hide libstdc++'s own
        # wrappers of the C headers) stay out.
        if(item MATCHES "\\$<" OR item STREQUAL "/usr/include")
            continue()
        endif()
        list(APPEND result ${item})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(quorvane_add_fuzzer name)
    cmake_parse_arguments(ARG "QT" "CORPUS;MAX_LEN" "SOURCES;DEFINES" ${ARGN})
    if(NOT QUORVANE_CLANGXX OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    if(NOT ARG_MAX_LEN)
        set(ARG_MAX_LEN 4096)
    endif()
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/fuzzers/${name})
    # Without the function-type check: with the fuzzer's instrumentation clang 14 cannot emit it
    # for inline coroutines ("cannot represent a difference across sections").
    set(flags -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined
        -fno-sanitize=function -fno-sanitize-recover=undefined
        -DQUORVANE_FUZZER
        -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/app/src -I${PROJECT_SOURCE_DIR}/tests)
    foreach(definition IN LISTS ARG_DEFINES)
        list(APPEND flags -D${definition})
    endforeach()
    set(libs)
    if(ARG_QT)
        set(includes)
        set(definitions)
        foreach(target Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
            get_target_property(target_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(target_definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
            if(target_includes)
                list(APPEND includes ${target_includes})
            endif()
            if(target_definitions)
                list(APPEND definitions ${target_definitions})
            endif()
        endforeach()
        _quorvane_fuzz_plain_list(includes ${includes})
        _quorvane_fuzz_plain_list(definitions ${definitions})
        list(REMOVE_DUPLICATES includes)
        foreach(include IN LISTS includes)
            list(APPEND flags -isystem ${include})
        endforeach()
        foreach(definition IN LISTS definitions)
            list(APPEND flags -D${definition})
        endforeach()
        set(libs $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:QCoro6::Core>)
    endif()
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzzers)
    add_custom_command(OUTPUT ${bin}
        COMMAND ${QUORVANE_CLANGXX} ${flags} ${ARG_SOURCES} ${libs} -o ${bin}
        DEPENDS ${ARG_SOURCES}
        IMPLICIT_DEPENDS CXX ${ARG_SOURCES}
        COMMENT "Building the ${name} fuzzer with clang"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${bin})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_found)
    add_test(NAME ${name}_short_run
        COMMAND ${bin} -runs=5000 -max_len=${ARG_MAX_LEN}
                ${CMAKE_CURRENT_BINARY_DIR}/${name}_found ${ARG_CORPUS})
    set_tests_properties(${name}_short_run PROPERTIES LABELS "unit;fuzz")
    # scripts/fuzz reads this list to find every fuzzer, its corpus and its input limit.
    set_property(GLOBAL APPEND PROPERTY QUORVANE_FUZZERS "${bin}|${ARG_CORPUS}|${ARG_MAX_LEN}")
endfunction()

# Writes the list of fuzzers for scripts/fuzz once every folder has added its own.
function(quorvane_write_fuzzer_list)
    get_property(fuzzers GLOBAL PROPERTY QUORVANE_FUZZERS)
    list(JOIN fuzzers "\n" text)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${text}\n")
endfunction()
