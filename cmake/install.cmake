# What `cmake --install` puts under the prefix, by component:
#   Runtime      libdyx.so.0 (and the file it names)
#   Development  the public headers, the libdyx.so link, the CMake package
#                (find_package(dyx CONFIG) -> dyx::dyx) and dyx.pc
#   Tools        dyxq, dyxd, their man pages, dyxq's bash completion, the
#                systemd unit and its sysusers.d file (tools/ and server/)
# The Debian packages (debian/, cmake/build_debs.sh) are made from this install.
include(CMakePackageConfigHelpers)

set(DYX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dyx)

install(TARGETS dyx EXPORT dyxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/dyx/dyx.h ${PROJECT_SOURCE_DIR}/include/dyx/runtime.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dyx COMPONENT Development)

install(EXPORT dyxTargets NAMESPACE dyx:: DESTINATION ${DYX_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/dyxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dyxConfig.cmake INSTALL_DESTINATION ${DYX_CMAKE_DIR})
# One SONAME per major version: any 0.x satisfies a request for 0.y with y <= x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dyxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dyxConfig.cmake ${PROJECT_BINARY_DIR}/dyxConfigVersion.cmake
  DESTINATION ${DYX_CMAKE_DIR} COMPONENT Development)

# dyx.pc names the prefix it is installed under, which `cmake --install
# --prefix` and the package build choose only at install time: the file is configured
# twice, once now for everything else and once by the install script.
set(DYX_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DYX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DYX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dyx.pc.in ${PROJECT_BINARY_DIR}/dyx.pc.in @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DYX_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(DYX_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  configure_file(\"${PROJECT_BINARY_DIR}/dyx.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/dyx.pc\" @ONLY)
  file(INSTALL DESTINATION \"${DYX_PC_DESTINATION}\" TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/dyx.pc\")
" COMPONENT Development)
