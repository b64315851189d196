# One INTERFACE target carries the language standard, the warnings and the Qt hygiene defines;
# every target of the project links it.
add_library(orvex_options INTERFACE)
target_compile_features(orvex_options INTERFACE cxx_std_20)
target_compile_options(orvex_options INTERFACE
    -Wall -Wextra -Wpedantic
    # False positive on coroutine frames (g++ 12).
    -Wno-mismatched-new-delete)
target_compile_definitions(orvex_options INTERFACE
    QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)
if(ORVEX_WERROR)
    target_compile_options(orvex_options INTERFACE -Werror)
endif()
if(ORVEX_SANITIZE)
    target_compile_options(orvex_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvex_options INTERFACE -fsanitize=address,undefined)
endif()
if(ORVEX_TSAN)
    # -Wno-tsan: asio's headers use std::atomic_thread_fence, which ThreadSanitizer does not
    # model; GCC warns about it in every object that includes them, an error under -Werror.
    target_compile_options(orvex_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
                                                   -Wno-tsan)
    target_link_options(orvex_options INTERFACE -fsanitize=thread)
endif()
# The libFuzzer targets (fuzz/) need clang: every library gets the fuzzer's coverage
# instrumentation, and the fuzz programs link its driver.
if(ORVEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ORVEX_FUZZ needs clang (CXX=clang++)")
    endif()
    target_compile_options(orvex_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined
        # clang 14 cannot emit the function-type check in coroutine frames ("Cannot represent a
        # difference across sections").
        -fno-sanitize=function)
    target_link_options(orvex_options INTERFACE -fsanitize=address,undefined)
    # asio looks for clang's old coroutine macro and would build without co_await; clang 14
    # has the standard coroutines that libstdc++'s <coroutine> needs.
    target_compile_definitions(orvex_options INTERFACE ASIO_HAS_CO_AWAIT ASIO_HAS_STD_COROUTINE)
endif()

# What every test's environment loses: the proxy variables, so that a developer's proxy never
# comes between a test and its servers on 127.0.0.1 (tests that want a proxy set it themselves).
set(ORVEX_TEST_ENVIRONMENT_MODIFICATION)
foreach(name http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY)
    list(APPEND ORVEX_TEST_ENVIRONMENT_MODIFICATION "${name}=unset:")
endforeach()

# Adds a GoogleTest executable from its sources and registers its cases with CTest.
# Usage: orvex_add_test(NAME test_utils SOURCES a.cpp b.cpp LIBS orvex_utils LABELS core)
function(orvex_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE orvex_options ${T_LIBS} GTest::gtest_main GTest::gmock)
    # A test's own sources are mostly GoogleTest's and asio's templates: at -O1 with line tables
    # they compile in half the time of -O2 -g, and failures still name their file and line. The
    # code under test keeps the build's flags.
    target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
    # The assets sit beside the programs in src/app, not beside the tests.
    set(resources "ORVEXDM_RESOURCES=set:${PROJECT_BINARY_DIR}/src/app")
    list(GET T_LABELS 0 first_label)
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS "${first_label}"
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                   ENVIRONMENT_MODIFICATION "${resources}"
        DISCOVERY_TIMEOUT 60)
    # gtest_discover_tests flattens list values of PROPERTIES, so the whole lists of labels and of
    # changes are set by a script that CTest reads after the discovered cases. It reaches the cases
    # of the test list, which leaves out names holding square brackets (a few table cases of pure
    # functions): those carry the first label alone.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
    file(WRITE "${script}"
        "if(${T_NAME}_TESTS)\n"
        "    set_tests_properties(\${${T_NAME}_TESTS}\n"
        "        PROPERTIES LABELS [==[${T_LABELS}]==]\n"
        "        ENVIRONMENT_MODIFICATION\n"
        "        [==[${resources};${ORVEX_TEST_ENVIRONMENT_MODIFICATION}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
