# Adds every immediate subdirectory of the current source directory that holds
# a CMakeLists.txt, so that new areas join the build without editing parents.
function(wyv_add_subdirs)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# One precompiled header of the test framework and the standard headers the
# tests use most, built once and reused by every test binary. A test with its
# own definitions that make it unusable falls back to the plain headers.
function(wyv_test_pch)
  if(TARGET wyv_test_pch)
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/wyv_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the tests' precompiled header; built like a test binary.\nint main() { return 0; }\n")
  endif()
  add_executable(wyv_test_pch ${src})
  target_compile_options(wyv_test_pch PRIVATE ${WYV_TEST_COMPILE_OPTIONS})
  target_link_libraries(wyv_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(wyv_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>)
endfunction()

# Test files with file-local helpers or fixtures of the same names as another
# file of their binary: each compiles on its own, outside the batches.
set(WYV_TEST_OWN_UNITS
  tests/broker/Kolapi/flat/FlatCopiesTest.cpp tests/broker/Kolapi/engine/ReplaySessionTest.cpp
  tests/broker/Kolapi/http/ReplayTest.cpp tests/broker/Kolapi/rif/RifGoldenTest.cpp
  tests/dom/brokerage/BrokerScheduleTest.cpp tests/dom/security/DepthBusTest.cpp
  tests/platform/com/SafeArrayTest.cpp tests/sys/command/TraceLogConfigTest.cpp tests/sys/connection/ManagerTest.cpp
  tests/sys/message/ControlMessageTest.cpp tests/sys/runtime/ProcessHandlersTest.cpp
  tests/sys/trace/StackTracerTest.cpp tests/ticker/RecordPrinterTest.cpp)

# wyv_add_gtest(name [MANUAL] SOURCES ... LIBS ... [INCLUDES dir...] [ENV k=v ...] [LABELS ...] [ARGS ...])
# One test binary, registered with CTest as one test named after it (run with
# ARGS, e.g. --gtest_repeat=2 for tests whose state must survive a round;
# MANUAL: not registered, its own make target runs it). INCLUDES: its include
# folders in place of its directory's (the tree's root, for the tests' support
# headers), so that it sees the code under test only through what it links.
# Each run
# gets a fresh private folder (tests/support/isolated-run): working folder,
# home, XDG folders, $WYV_TEST_TMP and the path settings all point into it.
function(wyv_add_gtest name)
  cmake_parse_arguments(T "MANUAL" "TIMEOUT" "SOURCES;LIBS;INCLUDES;ENV;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_INCLUDES)
    set_property(TARGET ${name} PROPERTY INCLUDE_DIRECTORIES ${T_INCLUDES})
  endif()
  target_compile_options(${name} PRIVATE ${WYV_TEST_COMPILE_OPTIONS})
  wyv_test_pch()
  target_precompile_headers(${name} REUSE_FROM wyv_test_pch)
  # A binary's test files include the same headers of the code under test:
  # compiled in batches, each batch parses them once. Within a batch every
  # file but the batch's own is an included one, so g++ takes their fixtures
  # in anonymous namespaces for a header's (-Wsubobject-linkage); each is
  # still compiled into exactly one object.
  list(LENGTH T_SOURCES count)
  if(count GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    foreach(src ${T_SOURCES})
      get_filename_component(path ${src} ABSOLUTE)
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
      if(path IN_LIST WYV_TEST_OWN_UNITS)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads)
  # MANUAL: built with the rest, run only by its own make target.
  if(T_MANUAL)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated-run $<TARGET_FILE:${name}> ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "WYV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "WYV_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# wyv_add_fuzzer(name SOURCES ... LIBS ... [INCLUDES dir...] CORPUS dir)
# The sources define LLVMFuzzerTestOneInput. In a fuzz build this is a libFuzzer
# binary; in every other build it replays the seed corpus as an ordinary test.
# INCLUDES as for wyv_add_gtest.
function(wyv_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  if(F_INCLUDES)
    set_property(TARGET ${name} PROPERTY INCLUDE_DIRECTORIES ${F_INCLUDES})
  endif()
  # The fuzzers' support (tests/fuzz/support) makes its sockets through unixsock.
  target_link_libraries(${name} PRIVATE ${F_LIBS} wyv_platform_unixsock wyv_platform_text Threads::Threads)
  if(WYV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY WYV_FUZZERS "${name}|${F_CORPUS}")
  else()
    # Replaying the seeds is a test like any other: compiled as the tests are.
    target_compile_options(${name} PRIVATE ${WYV_TEST_COMPILE_OPTIONS})
    # One replay driver compiled once, not once per fuzzer.
    if(NOT TARGET wyv_fuzz_replay)
      add_library(wyv_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    endif()
    target_link_libraries(${name} PRIVATE wyv_fuzz_replay)
    # A private folder of its own, as every test has, for whatever a reader
    # writes there; the temporary folder is left as empty as it was found.
    add_test(NAME ${name}_replay
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated-run bash ${PROJECT_SOURCE_DIR}/tests/fuzz/replay-clean.sh
                     $<TARGET_FILE:${name}> ${F_CORPUS})
  endif()
endfunction()

# wyv_add_bench(name [GATEWAY] [COMAPI] SOURCES ... LIBS ...)
# GATEWAY: the benchmark starts WyvClient from WYV_BIN_DIR (built first when
# it is part of the build). COMAPI: it registers WyvComApi (WYV_COM_LIBRARY)
# with comreg (WYV_COMREG).
function(wyv_add_bench name)
  cmake_parse_arguments(B "GATEWAY;COMAPI" "" "SOURCES;LIBS" ${ARGN})
  # Every benchmark logs into a temporary folder of its own (bench/support/RunFolders.h).
  add_executable(${name} ${B_SOURCES} ${PROJECT_SOURCE_DIR}/bench/support/RunFolders.cpp)
  target_link_libraries(${name} PRIVATE ${B_LIBS} wyv_sys_trace benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY WYV_BENCHES ${name})
  if(B_GATEWAY)
    target_compile_definitions(${name} PRIVATE WYV_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    if(TARGET WyvClient)
      add_dependencies(${name} WyvClient)
    endif()
  endif()
  if(B_COMAPI)
    target_compile_definitions(${name} PRIVATE WYV_COM_LIBRARY="$<TARGET_FILE:WyvComApi>"
                                               WYV_COMREG="$<TARGET_FILE:comreg>")
    add_dependencies(${name} WyvComApi comreg)
  endif()
endfunction()

# wyv_generator_listing(SCRIPT script ARGS ... OUTDIR dir OUTPUTS var SOURCES var)
# Asks a generator for the files it writes (its --list) at configure time:
# OUTPUTS receives them all under OUTDIR, SOURCES the .cpp among them.
function(wyv_generator_listing)
  cmake_parse_arguments(L "" "SCRIPT;OUTDIR;OUTPUTS;SOURCES" "ARGS" ${ARGN})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${L_SCRIPT} ${L_ARGS} --list
                  OUTPUT_VARIABLE listed ERROR_VARIABLE problem RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}")
  endif()
  set(outputs "")
  set(sources "")
  foreach(file ${listed})
    list(APPEND outputs ${L_OUTDIR}/${file})
    if(file MATCHES "\\.cpp$")
      list(APPEND sources ${L_OUTDIR}/${file})
    endif()
  endforeach()
  set(${L_OUTPUTS} ${outputs} PARENT_SCOPE)
  set(${L_SOURCES} ${sources} PARENT_SCOPE)
endfunction()
