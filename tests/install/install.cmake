# The installation as its users meet it: a C and a C++ program that find it
# with find_package(pilquay), and the Python package installed with pip.
# Both build from scratch, so they have time limits of their own.
add_test(NAME InstallAndFindPackage
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
          -DWORK_ROOT=${CMAKE_CURRENT_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
          -DBINDIR=${CMAKE_INSTALL_BINDIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
          -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
          -DGENERATOR=${CMAKE_GENERATOR} -DC_COMPILER=${CMAKE_C_COMPILER}
          -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
          -P ${CMAKE_CURRENT_LIST_DIR}/install_and_build.cmake)
set_tests_properties(InstallAndFindPackage PROPERTIES LABELS install TIMEOUT 300)

if(PILQUAY_PYTHON_USABLE)
  add_test(NAME PipInstall
    COMMAND ${PILQUAY_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pip_install_check.py
            --source ${PROJECT_SOURCE_DIR} --work-root ${CMAKE_CURRENT_BINARY_DIR}
            --version ${PROJECT_VERSION} $<$<TARGET_EXISTS:pilquay_binding>:--binding>)
  set_tests_properties(PipInstall PROPERTIES LABELS "install;python" TIMEOUT 900)
endif()
