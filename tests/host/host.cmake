# The module exports exactly its two entry points, undecorated, and carries
# only its own kernels (no reference kernels).
add_test(NAME ModuleExportsExactlyTwoSymbols
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:pilquay>
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
