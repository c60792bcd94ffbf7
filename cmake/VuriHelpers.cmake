# Shared build helpers for every folder of the tree.

include_guard(GLOBAL)

# vuri_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [QT] [TIMEOUT <s>]
#                [SERIAL] [NETNS] [OWN_FOLDER] [LOCK <name>])
#
# Builds a GoogleTest program and registers each of its tests with ctest.
# Every test process runs with a private temporary HOME (and XDG folders), so
# no test touches the real user's files and tests can run in parallel.
#   QT      the test main creates a QApplication on the offscreen platform.
#   SERIAL  the tests of this program never run at the same time as others
#           (use for tests that need the fixed ports of the system).
#   NETNS   the tests need the private network namespace that the test
#           command provides; they are skipped when it is missing.
#   OWN_FOLDER  each run starts the program from a folder of its own (a link
#           to it, the build's Resources beside): for tests of files the
#           program keeps beside itself, which runs of the same build going
#           on at the time would otherwise share.
#   LOCK    a resource (such as processes found by name) that the tests
#           use; tests that name the same resource never run at once.
function(vuri_add_gtest name)
  cmake_parse_arguments(T "QT;SERIAL;NETNS;OWN_FOLDER" "TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT VURI_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE vuri_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE vuri_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  if(T_NETNS)
    list(APPEND _props LABELS netns)
  endif()
  if(T_LOCK)
    list(APPEND _props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_OWN_FOLDER)
    # Discovery and every test run the program from a folder of its own.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/testsupport/own-bin-dir.sh)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_props})
endfunction()

# vuri_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark program, built only with VURI_BUILD_BENCHMARKS.
function(vuri_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VURI_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
endfunction()
