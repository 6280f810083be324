# Third-party libraries, all from Debian 12 packages (see ./dev setup). Versions are minimums; the
# installed package finds the library's share of them again (cmake/KestroSdkConfig.cmake.in).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)
find_package(CURL 7.85 REQUIRED)  # CURLOPT_PROTOCOLS_STR
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

if(KESTRO_BUILD_TESTS OR KESTRO_BUILD_BENCH OR KESTRO_BUILD_EXAMPLES)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(KESTRO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KESTRO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
