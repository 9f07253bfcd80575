# `bash dev.sh package`: one Debian package with the library, its development
# files and dyxq (cpack -G DEB in a build configured with the prefix /usr).
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(DYX_PACKAGE_MAINTAINER "dyx developers <dyx@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dyx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: libdyx.so and dyxq")
set(CPACK_PACKAGE_CONTACT "${DYX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Depends from the libraries the binaries link (dpkg-shlibdeps); a shlibs file
# and the ldconfig trigger for libdyx.so.0.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
