# ostrivane_core_library(NAME SOURCES ... DEPENDS ...)
# A core library links Qt Core and field libraries only: windows live elsewhere.
function(ostrivane_core_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    foreach(dep IN LISTS ARG_DEPENDS)
        if(dep MATCHES "^Qt6?::(Gui|Widgets|PrintSupport)$")
            message(FATAL_ERROR "core library ${name} must not link ${dep}")
        endif()
    endforeach()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPENDS})
endfunction()

# ostrivane_test(NAME [OWN_MAIN] SOURCES ... DEPENDS ... LABELS ...): one GoogleTest executable,
# its cases listed in ctest. OWN_MAIN: the sources bring main() (e.g. to run a QCoreApplication).
function(ostrivane_test name)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        OSTRIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        OSTRIVANE_CLI="$<TARGET_FILE:ostrivane-cli>")
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# ostrivane_server_test(NAME TEST SOURCES ... DEPENDS ... LABELS ...): one GoogleTest executable run
# as a single ctest TEST, so the real servers its main starts serve all its cases. It may run the
# built ostrivane-cli.
function(ostrivane_server_test name test)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        OSTRIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        OSTRIVANE_CLI="$<TARGET_FILE:ostrivane-cli>")
    add_dependencies(${name} ostrivane-cli)
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS};servers" TIMEOUT 240)
endfunction()
