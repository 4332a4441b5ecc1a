# The module exports exactly its two entry points, undecorated, and carries
# no test-only kernel and no reference kernel.
add_test(NAME ModuleExportsExactlyTwoSymbols
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:pilquay>
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

# The host's libraries and vokhost hold only what they run.
add_test(NAME HostProductsHoldNoTestSeams
         COMMAND ${CMAKE_COMMAND} "-DPRODUCTS=$<TARGET_FILE:ka>|$<TARGET_FILE:vok>|$<TARGET_FILE:vokhost>"
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_no_seams.cmake)
