# How libraries, programs and tests are declared. The build folder is laid out like an
# installation, so that a program finds its libraries and data in the same way in both: from its
# own place, whatever the prefix.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

set(DRAVIK_LIBRARY_DIR lib/kestro_dravik)
set(DRAVIK_DATA_DIR share/kestro_dravik)

# Designated initialisers leave members to their defaults on purpose.
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wnon-virtual-dtor -Werror
                    -Wno-missing-field-initializers)
# GCC 12 sees overlaps and unset values inside std::string and std::optional that are not there.
add_compile_options("$<$<CONFIG:Release>:-Wno-restrict;-Wno-maybe-uninitialized>")

# Inline functions are not exported: the templates of Beast, Asio and the standard library would
# otherwise fill each library's table of symbols, which every program reads as it starts.
add_compile_options(-fvisibility-inlines-hidden)

# All that `cmake --install` needs to have been built.
add_custom_target(product)

# dravik_place(TARGET FOLDER): builds a target into FOLDER, and installs it there.
function(dravik_place name folder)
    file(RELATIVE_PATH libraries /${folder} /${DRAVIK_LIBRARY_DIR})
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder}
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder}
        INSTALL_RPATH $ORIGIN/${libraries}
        BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${name} DESTINATION ${folder})
    add_dependencies(product ${name})
endfunction()

# dravik_library(NAME SOURCES file... [PUBLIC target...] [PRIVATE target...])
# PUBLIC names what its headers use, PRIVATE what only its sources use.
function(dravik_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} SHARED ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    # A library that uses another without naming it does not link. Under the sanitizers, whose
    # runtime only a program carries, that cannot be checked.
    if(NOT DRAVIK_FUZZ)
        target_link_options(${name} PRIVATE LINKER:--no-undefined)
    endif()
    dravik_place(${name} ${DRAVIK_LIBRARY_DIR})
endfunction()

# dravik_program(NAME SOURCES file... LINK target...)
function(dravik_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LINK})
    dravik_place(${name} bin)
endfunction()

# dravik_data(FOLDER DESTINATION): ships a folder as DESTINATION under the programs' BASE_DIR.
function(dravik_data folder destination)
    set(link ${PROJECT_BINARY_DIR}/${DRAVIK_DATA_DIR}/${destination})
    cmake_path(ABSOLUTE_PATH folder)
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${link} SYMBOLIC)
    install(DIRECTORY ${folder}/ DESTINATION ${DRAVIK_DATA_DIR}/${destination}
            PATTERN __pycache__ EXCLUDE)
endfunction()

# dravik_test(NAME SOURCES file... LINK target... [PROGRAMS program...] [LAB shared|alone] [TIMEOUT s])
# Each case runs in a process of its own. PROGRAMS are those that the cases start. Cases that use a
# lab's peers name it: those that change a peer (stop a service, kill a host, switch a device) have
# a lab alone, the others share one. with-lab starts the labs, and ctest gives each case its own.
function(dravik_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;LAB" "SOURCES;LINK;PROGRAMS")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LINK} test_support test_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/test)
    if(arg_PROGRAMS)
        add_dependencies(${name} ${arg_PROGRAMS})
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    set(properties TIMEOUT ${arg_TIMEOUT} LABELS ${name})
    # A lab has 16 slots (tools/lab/with-lab): a case alone takes all of them.
    if(arg_LAB STREQUAL "alone")
        list(APPEND properties RESOURCE_GROUPS lab:16)
    elseif(arg_LAB STREQUAL "shared")
        list(APPEND properties RESOURCE_GROUPS lab:1)
    elseif(arg_LAB)
        message(FATAL_ERROR "dravik_test(${name}): LAB is shared or alone, not ${arg_LAB}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ${properties})
endfunction()
