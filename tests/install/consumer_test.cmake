# Installs the build into a prefix of its own and builds programs of other
# projects against it, as a packager and a user would:
#   -DSTEP=install         cmake --install into PREFIX; the installed layout
#   -DSTEP=find_package    a CMake project: find_package(dyx CONFIG), dyx::dyx
#   -DSTEP=pkg_config      a compiler line from `pkg-config --cflags --libs dyx`
#   -DSTEP=add_subdirectory a CMake project that builds dyx inside itself
# Each program runs on a spool root that dyxq has laid out.
cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs a consumer program on a fresh root laid out by the given dyxq.
function(run_consumer program dyxq)
  set(root ${WORK}/${STEP}/root)
  file(REMOVE_RECURSE ${root})
  run(${dyxq} --root ${root} init)
  set(ENV{DYX_ROOT} ${root})
  run(${program})
  if(NOT run_output MATCHES "^consumer: job 0 created, queued and destroyed\n$")
    message(FATAL_ERROR "unexpected output of ${program}: ${run_output}")
  endif()
endfunction()

# The C flags of the build under test: a sanitized library needs sanitized programs.
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
string(REPLACE ";" " " c_flags_line "${c_flags}")

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  foreach(file
      ${LIBDIR}/libdyx.so.${VERSION} ${LIBDIR}/libdyx.so.${MAJOR} ${LIBDIR}/libdyx.so
      include/dyx/dyx.h include/dyx/runtime.h bin/dyxq bin/dyxd lib/systemd/system/dyxd.service
      ${MANDIR}/man1/dyxq.1 ${MANDIR}/man1/dyxd.1 lib/sysusers.d/dyx.conf
      ${DATADIR}/bash-completion/completions/dyxq
      ${DATADIR}/dyx/web/dyx.css ${DATADIR}/dyx/web/dyx.js ${DATADIR}/dyx/web/dyx.svg
      ${LIBDIR}/cmake/dyx/dyxConfig.cmake ${LIBDIR}/cmake/dyx/dyxConfigVersion.cmake
      ${LIBDIR}/cmake/dyx/dyxTargets.cmake ${LIBDIR}/pkgconfig/dyx.pc)
    if(NOT EXISTS ${PREFIX}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # The unit names the binaries where this install put them.
  file(READ ${PREFIX}/lib/systemd/system/dyxd.service unit)
  if(NOT unit MATCHES "\nExecStart=${PREFIX}/bin/dyxd " OR NOT unit MATCHES "\nExecStartPre=${PREFIX}/bin/dyxq ")
    message(FATAL_ERROR "dyxd.service does not name ${PREFIX}/bin:\n${unit}")
  endif()
  # Nothing of the build's own: no test, benchmark or static archive.
  file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
  foreach(file ${installed})
    if(file MATCHES "test|bench|\\.a$")
      message(FATAL_ERROR "installed by mistake: ${file}")
    endif()
  endforeach()
  run(${READELF} -d ${PREFIX}/${LIBDIR}/libdyx.so.${VERSION})
  if(NOT run_output MATCHES "\\(SONAME\\)[^\n]*\\[libdyx\\.so\\.${MAJOR}\\]")
    message(FATAL_ERROR "SONAME is not libdyx.so.${MAJOR}:\n${run_output}")
  endif()
  # The installed dyxq finds the installed library wherever the prefix is.
  set(ENV{LD_LIBRARY_PATH} "")
  run(${PREFIX}/bin/dyxq --version)
  if(NOT run_output STREQUAL "dyxq ${VERSION}\n")
    message(FATAL_ERROR "dyxq --version says: ${run_output}")
  endif()
  run(${PREFIX}/bin/dyxd --version)
  if(NOT run_output STREQUAL "dyxd ${VERSION}\n")
    message(FATAL_ERROR "dyxd --version says: ${run_output}")
  endif()

elseif(STEP STREQUAL "find_package")
  set(bin ${WORK}/find_package/build)
  file(REMOVE_RECURSE ${bin})
  run(${CMAKE_COMMAND} -S ${SOURCE}/find_package -B ${bin} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${c_flags_line}"
      -DCMAKE_PREFIX_PATH=${PREFIX} -DDYX_EXPECTED_VERSION=${VERSION} -DDYX_EXPECTED_MAJOR=${MAJOR})
  run(${CMAKE_COMMAND} --build ${bin})
  run_consumer(${bin}/consumer ${PREFIX}/bin/dyxq)

elseif(STEP STREQUAL "pkg_config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --modversion dyx)
  if(NOT run_output STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config gives version ${run_output}")
  endif()
  run(${PKG_CONFIG} --variable=libdir dyx)
  string(STRIP "${run_output}" libdir)
  if(NOT libdir STREQUAL "${PREFIX}/${LIBDIR}")
    message(FATAL_ERROR "dyx.pc names libdir ${libdir}, not ${PREFIX}/${LIBDIR}")
  endif()
  run(${PKG_CONFIG} --cflags --libs dyx)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  set(bin ${WORK}/pkg_config)
  file(MAKE_DIRECTORY ${bin})
  run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra ${c_flags} ${SOURCE}/consumer.c
      ${pc_flags} -Wl,-rpath,${libdir} -o ${bin}/consumer)
  run_consumer(${bin}/consumer ${PREFIX}/bin/dyxq)

elseif(STEP STREQUAL "add_subdirectory")
  set(bin ${WORK}/add_subdirectory/build)
  file(REMOVE_RECURSE ${bin})
  run(${CMAKE_COMMAND} -S ${SOURCE}/add_subdirectory -B ${bin} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${c_flags_line}"
      -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DDYX_SANITIZE=${SANITIZE} -DDYX_SOURCE_DIR=${DYX_SOURCE})
  run(${CMAKE_COMMAND} --build ${bin} --parallel ${JOBS})
  run_consumer(${bin}/consumer ${DYXQ})

else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
