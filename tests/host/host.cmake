# The module exports exactly its two entry points, undecorated, and carries
# no test-only kernel and no reference kernel.
add_test(NAME ModuleExportsExactlyTwoSymbols
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:pilquay>
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

# The host's libraries and vokhost hold only what they run.
add_test(NAME HostProductsHoldNoTestSeams
         COMMAND ${CMAKE_COMMAND} "-DPRODUCTS=$<TARGET_FILE:ka>|$<TARGET_FILE:vok>|$<TARGET_FILE:vokhost>"
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_no_seams.cmake)

# Every C function of the host's libraries is guarded (minihost/ka/entry_guard.h).
add_test(NAME HostEntriesAreGuarded
         COMMAND ${CMAKE_COMMAND} -DHOST=${PROJECT_SOURCE_DIR}/minihost
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_entry_guards.cmake)

# The host's C functions with each allocation failing in turn: only the
# host's libraries and the failing free store (support/failing_new.h).
if(GTest_FOUND)
  add_executable(host_allocation_failure_test ${CMAKE_CURRENT_LIST_DIR}/host_allocation_failure_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/failing_new.cpp)
  target_include_directories(host_allocation_failure_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
  target_compile_definitions(host_allocation_failure_test PRIVATE PILQUAY_MODULE_PATH="$<TARGET_FILE:pilquay>")
  target_link_libraries(host_allocation_failure_test PRIVATE ka vok GTest::gtest_main)
  add_dependencies(host_allocation_failure_test pilquay)
  gtest_discover_tests(host_allocation_failure_test DISCOVERY_TIMEOUT 60)
endif()
