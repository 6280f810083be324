# The whole SDK as one target, Kestro::sdk, and (with KESTRO_INSTALL) what `cmake --install` puts
# under the prefix: the host-facing headers under include/kestro/, the static libraries, the CMake
# package KestroSdk and the pkg-config file kestro-sdk.pc.

add_library(kestro_sdk INTERFACE)
add_library(Kestro::sdk ALIAS kestro_sdk)
target_link_libraries(kestro_sdk INTERFACE
  kestro::host kestro::core kestro::contract kestro::platform kestro::runtime kestro::support)
kestro_export(sdk)

if(NOT KESTRO_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)
set(_kestro_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KestroSdk)

# The headers a host includes: the entry object and what its signatures use, the core's request
# interface (to switch the log off), the location service with the location sources a host chooses
# and feeds, and the notification centre through which it reports its activation. They include only
# the standard library and each other (tests/consumer checks that), so the SDK's implementation, with
# Boost, SQLite and the rest, stays out of the host's files; the libraries need no headers at link time.
set(KESTRO_HOST_HEADERS
  kestro/host/orvo_sdk.hpp kestro/host/check_completion.hpp kestro/host/action.hpp kestro/host/action_type.hpp
  kestro/host/sdk_error.hpp kestro/host/version.hpp kestro/host/location.hpp kestro/host/location_manager.hpp
  kestro/host/console.hpp
  kestro/core/manager/orvo_sdk_interface.hpp kestro/core/manager/fraudulent_check_observer.hpp
  kestro/core/manager/error_callback.hpp kestro/core/models/action.hpp kestro/core/failures/public_failure.hpp
  kestro/core/failures/failure.hpp
  kestro/platform/location/location_source.hpp kestro/platform/location/location_source_base.hpp
  kestro/platform/location/host_fed_location_source.hpp kestro/platform/location/geoclue_location_source.hpp
  kestro/platform/location/location_source_selection.hpp kestro/platform/notification/notification_center.hpp
  kestro/support/enum.hpp)
foreach(header IN LISTS KESTRO_HOST_HEADERS)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/kestro/sdk_version.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestro)
install(EXPORT KestroSdkTargets NAMESPACE Kestro:: DESTINATION ${_kestro_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestroSdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KestroSdkConfig.cmake INSTALL_DESTINATION ${_kestro_package_dir})
# Before 1.0 a minor release may change the interface, so a host asking for 0.1 takes only 0.1.x. The
# same version is in kestro/sdk_version.hpp and kestro-sdk.pc.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KestroSdkConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KestroSdkConfig.cmake
  ${PROJECT_BINARY_DIR}/package/KestroSdkConfigVersion.cmake DESTINATION ${_kestro_package_dir})

# kestro_static_link_order(<out> <target>): the static libraries of the project that <target> needs,
# each before the libraries it needs itself, as a single-pass linker wants them.
function(kestro_static_link_order out target)
  set(_kestro_seen "")
  set(_kestro_order "")
  _kestro_visit(${target})
  list(REVERSE _kestro_order)
  set(${out} ${_kestro_order} PARENT_SCOPE)
endfunction()

# Depth first over the project's targets: a library joins _kestro_order after everything it links.
function(_kestro_visit target)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target IN_LIST _kestro_seen)
    return()
  endif()
  list(APPEND _kestro_seen ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  foreach(link IN LISTS links)
    if(link MATCHES "^kestro[_:]" AND TARGET ${link})
      _kestro_visit(${link})
    endif()
  endforeach()
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND _kestro_order ${target})
  endif()
  set(_kestro_seen ${_kestro_seen} PARENT_SCOPE)
  set(_kestro_order ${_kestro_order} PARENT_SCOPE)
endfunction()

kestro_static_link_order(_kestro_libraries kestro_sdk)
list(TRANSFORM _kestro_libraries PREPEND "-l")
list(JOIN _kestro_libraries " " KESTRO_PC_LIBS)
# The file finds its prefix from where it lies, so an installed tree can be moved.
file(RELATIVE_PATH KESTRO_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" KESTRO_PC_PREFIX "${KESTRO_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kestro-sdk.pc.in ${PROJECT_BINARY_DIR}/package/kestro-sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kestro-sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
