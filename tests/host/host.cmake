# The module exports exactly its two entry points, undecorated.
add_test(NAME ModuleExportsExactlyTwoSymbols
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:pilquay>
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
