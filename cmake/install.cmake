# Installation: the module and the host's libraries in lib/, the runner in
# bin/, the host's C interface under include/pilquay, and a package config so
# that other CMake projects find them with find_package(pilquay).
#
# Components: runtime (libka, libvok, the module, and libpilquay_engine: all a
# program that loads the module needs, and all the Python package bundles), runner (vokhost) and
# development (headers and package config).
include(CMakePackageConfigHelpers)

set(PILQUAY_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/pilquay)
set(PILQUAY_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/pilquay)

# The host's libraries and the module lie side by side, so each finds the
# others through $ORIGIN.
set(pilquay_runtime_targets ka vok pilquay pilquay_reference pilquay_engine)
set_target_properties(${pilquay_runtime_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(pilquay PROPERTIES EXPORT_NAME module)
set_target_properties(pilquay_reference PROPERTIES EXPORT_NAME reference)

install(TARGETS ${pilquay_runtime_targets} pilquay_host EXPORT pilquayTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(TARGETS vokhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runner)

# vokhost.h includes host/ka.h for C++ callers: the two keep their places
# relative to the include directory.
install(FILES ${PROJECT_SOURCE_DIR}/minihost/include/minihost/vokhost.h
              ${PROJECT_SOURCE_DIR}/minihost/include/minihost/vokhost_outputs.h
        DESTINATION ${PILQUAY_INSTALL_INCLUDEDIR}/minihost COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/host/ka.h
        DESTINATION ${PILQUAY_INSTALL_INCLUDEDIR}/host COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/engine/pilquay_engine.h
        DESTINATION ${PILQUAY_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT pilquayTargets NAMESPACE pilquay:: DESTINATION ${PILQUAY_INSTALL_CMAKEDIR}
        COMPONENT development)

# Paths the config hands to its users, relative to the prefix.
set(PILQUAY_MODULE_FILE ${CMAKE_INSTALL_LIBDIR}/pilquay${CMAKE_SHARED_MODULE_SUFFIX})
set(PILQUAY_VOKHOST_FILE ${CMAKE_INSTALL_BINDIR}/vokhost${CMAKE_EXECUTABLE_SUFFIX})
set(PILQUAY_REFERENCE_MODULE_FILE
    ${CMAKE_INSTALL_LIBDIR}/pilquay_reference${CMAKE_SHARED_MODULE_SUFFIX})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pilquayConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pilquayConfig.cmake
  INSTALL_DESTINATION ${PILQUAY_INSTALL_CMAKEDIR}
  PATH_VARS PILQUAY_MODULE_FILE PILQUAY_VOKHOST_FILE PILQUAY_REFERENCE_MODULE_FILE)
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pilquayConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pilquayConfig.cmake
              ${PROJECT_BINARY_DIR}/pilquayConfigVersion.cmake
        DESTINATION ${PILQUAY_INSTALL_CMAKEDIR} COMPONENT development)
