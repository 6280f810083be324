# Helpers that keep each directory's CMakeLists.txt to a list of files.

# kestro_add_library(<name> [SUBSYSTEM <subsystem>] SOURCES ... [DEPS ...])
# Makes the static library kestro_<name> with the alias kestro::<name>. Headers
# are included from the project root ("kestro/contract/wire/key_value.hpp"). With
# SUBSYSTEM, the library joins the subsystem's aggregate target kestro::<subsystem>.
function(kestro_add_library name)
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "SOURCES;DEPS" ${ARGN})
  add_library(kestro_${name} STATIC ${ARG_SOURCES})
  add_library(kestro::${name} ALIAS kestro_${name})
  target_include_directories(kestro_${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(kestro_${name} PUBLIC ${ARG_DEPS})
  if(ARG_SUBSYSTEM)
    target_link_libraries(kestro_${ARG_SUBSYSTEM} INTERFACE kestro_${name})
  endif()
endfunction()

# kestro_add_subsystem(<name>): the aggregate target kestro::<name> that links
# every library of the subsystem (each joins with SUBSYSTEM <name>).
function(kestro_add_subsystem name)
  add_library(kestro_${name} INTERFACE)
  add_library(kestro::${name} ALIAS kestro_${name})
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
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
