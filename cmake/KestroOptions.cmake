# Language level, warnings and sanitizers shared by every target of the project. The settings are
# those of the SDK's own directories: as a subproject (add_subdirectory, FetchContent) it leaves the
# host's build type, warnings and targets alone.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
include(GNUInstallDirs)

if(PROJECT_IS_TOP_LEVEL)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
  endif()
endif()

option(KESTRO_WARNINGS_AS_ERRORS "Compile the SDK with its warning set, warnings as errors" ${PROJECT_IS_TOP_LEVEL})
if(KESTRO_WARNINGS_AS_ERRORS)
  add_compile_options(-Wall -Wextra -Wpedantic -Werror)
endif()

if(KESTRO_SANITIZE)
  set(_kestro_sanitize_flags -fsanitize=${KESTRO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_kestro_sanitize_flags} -O1 -g)
  add_link_options(${_kestro_sanitize_flags})
endif()

# gcc's ThreadSanitizer does not model atomic_thread_fence. Asio's fenced blocks only repeat what its
# scheduler's mutex already orders, so they are dropped in that build (for every target alike, so all
# see one definition of Asio); the one fence left, a reference count in the polymorphic executor,
# would otherwise fail the build through -Wtsan.
if(KESTRO_SANITIZE MATCHES "thread")
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_compile_options(-Wno-tsan)
endif()
