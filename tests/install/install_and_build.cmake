# Installs the build into a new prefix, checks where the runner and the
# libraries look for each other, then configures, builds and runs a small
# program that finds the installation with find_package(pilquay).
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_ROOT=... -DVERSION=...
#         -DBINDIR=... -DLIBDIR=... -DINCLUDEDIR=... (relative to the prefix)
#         -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... -P install_and_build.cmake
# The work folder is new for every run; it is removed when everything passed
# and left for a look otherwise.
string(RANDOM LENGTH 10 ALPHABET 0123456789abcdefghijklmnopqrstuvwxyz tag)
set(work "${WORK_ROOT}/install-${tag}")
if(EXISTS "${work}")
  message(FATAL_ERROR "${work} exists already")
endif()
file(MAKE_DIRECTORY "${work}")
set(prefix "${work}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\nwork folder left in ${work}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The installed files find each other inside the prefix, not in the build.
file(RELATIVE_PATH lib_from_bin "${prefix}/${BINDIR}" "${prefix}/${LIBDIR}")
foreach(pair "${BINDIR}/vokhost|$ORIGIN/${lib_from_bin}" "${LIBDIR}/libvok.so|$ORIGIN"
        "${LIBDIR}/libpilquay_engine.so|$ORIGIN" "${LIBDIR}/pilquay.so|$ORIGIN")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 want)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}; work folder left in ${work}")
  endif()
  file(READ_ELF "${prefix}/${file}" RUNPATH runpath RPATH rpath)
  if(NOT "${runpath}${rpath}" STREQUAL "${want}")
    message(FATAL_ERROR "${file} looks for libraries in '${runpath}${rpath}', not '${want}'")
  endif()
endforeach()
foreach(file ${LIBDIR}/libka.so ${INCLUDEDIR}/pilquay/minihost/vokhost.h
        ${INCLUDEDIR}/pilquay/host/ka.h ${INCLUDEDIR}/pilquay/pilquay_engine.h
        ${LIBDIR}/cmake/pilquay/pilquayConfig.cmake
        ${LIBDIR}/cmake/pilquay/pilquayConfigVersion.cmake)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}; work folder left in ${work}")
  endif()
endforeach()

# The installed runner reports the project's version and runs the module.
run("${prefix}/${BINDIR}/vokhost" --version)
if(NOT run_output MATCHES "${VERSION}")
  message(FATAL_ERROR "vokhost --version says '${run_output}', not ${VERSION}")
endif()
run("${prefix}/${BINDIR}/vokhost" "${prefix}/${LIBDIR}/pilquay.so" 0.5 1 1 2 "[1; 0; 0; 2; -1]" 1)
if(NOT run_output MATCHES "4\\.375")
  message(FATAL_ERROR "the installed runner shows\n${run_output}")
endif()

run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${work}/consumer" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DPILQUAY_EXPECTED_VERSION=${VERSION}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    -DCMAKE_BUILD_TYPE=Release)
run("${CMAKE_COMMAND}" --build "${work}/consumer")
run("${work}/consumer/filter_with_module")
message(STATUS "${run_output}")
run("${work}/consumer/host_from_cxx")
message(STATUS "${run_output}")

file(REMOVE_RECURSE "${work}")
