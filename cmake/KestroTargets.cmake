# Helpers that keep each directory's CMakeLists.txt to a list of files.

# kestro_add_library(<name> [SUBSYSTEM <subsystem>] [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# Makes the static library kestro_<name> with the alias kestro::<name>, installed
# and exported as Kestro::<name>; without SOURCES, a header-only library. <name> is
# the folder's path below kestro/ with "_" for "/" (core/data/sql: core_data_sql).
# Headers are included by their path from the project root
# ("kestro/contract/wire/key_value.hpp"), in the build tree and in an installed tree
# alike. With SUBSYSTEM, the library joins the subsystem's aggregate target
# kestro::<subsystem>.
# DEPS pass their usage requirements on to whatever links the library. PRIVATE_DEPS
# keep theirs (compile definitions above all) to the library's own sources and reach
# the others' link alone: the place for a third-party library whose definitions must
# not reach a host's compile line. A target that includes such a library's headers,
# even through one of ours, links that library itself.
function(kestro_add_library name)
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(kestro_${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(kestro_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(kestro::${name} ALIAS kestro_${name})
  kestro_export(${name})
  target_link_libraries(kestro_${name} ${scope} ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(kestro_${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(ARG_SUBSYSTEM)
    target_link_libraries(kestro_${ARG_SUBSYSTEM} INTERFACE kestro_${name})
  endif()
endfunction()

# kestro_add_subsystem(<name>): the aggregate target kestro::<name> that links
# every library of the subsystem (each joins with SUBSYSTEM <name>).
function(kestro_add_subsystem name)
  add_library(kestro_${name} INTERFACE)
  add_library(kestro::${name} ALIAS kestro_${name})
  kestro_export(${name})
endfunction()

# kestro_export(<name>): kestro_<name> carries the include root and the language
# level to whatever links it, and joins the installed package as Kestro::<name>
# (with KESTRO_INSTALL).
function(kestro_export name)
  get_target_property(type kestro_${name} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(kestro_${name} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(kestro_${name} ${scope} cxx_std_23)
  set_target_properties(kestro_${name} PROPERTIES EXPORT_NAME ${name})
  if(KESTRO_INSTALL)
    install(TARGETS kestro_${name} EXPORT KestroSdkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endfunction()

# kestro_add_test(<name> SOURCES ... DEPS ... [LABELS ...])
# A GoogleTest executable whose tests CTest runs one by one. The label
# "concurrency" also runs the test under ThreadSanitizer in ./dev test, where
# every test program carries the suppressions of tests/tsan_suppressions.cpp.
function(kestro_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(KESTRO_SANITIZE MATCHES "thread")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tsan_suppressions.cpp)
  endif()
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # Test names are the cases' own names (every parameterised suite names its cases), without the
  # parameter's printed bytes, which gtest would append and which change from run to run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ${properties})
endfunction()

# kestro_add_bench(<name> SOURCES ... DEPS ...): a Google Benchmark executable
# that ./dev bench runs.
function(kestro_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench-bin)
endfunction()
