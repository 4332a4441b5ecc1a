# The engine's library is linked only by its own suite.
if(GTest_FOUND)
  target_link_libraries(engine_test PRIVATE pilquay_engine)
endif()
# The linear filter's suite calls every target's loops directly too.
if(GTest_FOUND)
  target_link_libraries(linear_filter_test PRIVATE pilquay_engine pilquay_target_choice)
  target_compile_definitions(linear_filter_test PRIVATE ${PILQUAY_TARGET_BUILT_DEFINITIONS})
  foreach(loops ${PILQUAY_LINEAR_FILTER_LIBRARIES})
    target_sources(linear_filter_test PRIVATE $<TARGET_OBJECTS:${loops}>)
  endforeach()
endif()

# Every C entry of the engine is guarded (engine/entry_guard.h).
add_test(NAME EngineEntriesAreGuarded
         COMMAND ${CMAKE_COMMAND} -DENGINE=${PROJECT_SOURCE_DIR}/engine
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_entry_guards.cmake)

# The free store with failures put in (support/failing_new.h): linked into
# the engine's allocation-failure suite, and preloaded into the interpreter
# for the Python front's.
if(GTest_FOUND)
  add_executable(engine_allocation_failure_test ${CMAKE_CURRENT_LIST_DIR}/engine_allocation_failure_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/failing_new.cpp)
  target_link_libraries(engine_allocation_failure_test PRIVATE test_support GTest::gtest_main pilquay_engine)
  set_target_properties(engine_allocation_failure_test PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(engine_allocation_failure_test pilquay)
  gtest_discover_tests(engine_allocation_failure_test DISCOVERY_TIMEOUT 60)
endif()
if(PILQUAY_PYTHON_USABLE)
  add_library(failing_new MODULE ${CMAKE_CURRENT_LIST_DIR}/../support/failing_new.cpp)
  set_target_properties(failing_new PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME python_front_allocation_failure
    COMMAND ${PILQUAY_PYTHON} -m pytest -q -p no:cacheprovider
            ${CMAKE_CURRENT_LIST_DIR}/test_allocation_failure.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(python_front_allocation_failure PROPERTIES LABELS python
    ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;PILQUAY_LIB_DIR=$<TARGET_FILE_DIR:pilquay>;PYTHONDONTWRITEBYTECODE=1;OPENBLAS_NUM_THREADS=1;FAILING_NEW_LIBRARY=$<TARGET_FILE:failing_new>")
endif()

# The pool and the guard, built into their suite from their sources (the
# library exports neither).
if(GTest_FOUND)
  add_executable(entry_guard_test ${CMAKE_CURRENT_LIST_DIR}/entry_guard_test.cpp
                 ${PROJECT_SOURCE_DIR}/engine/worker_pool.cpp ${PROJECT_SOURCE_DIR}/engine/entry_guard.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/failing_new.cpp)
  target_include_directories(entry_guard_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/engine
                             ${CMAKE_CURRENT_LIST_DIR}/../support)
  target_link_libraries(entry_guard_test PRIVATE ka GTest::gtest_main Threads::Threads)
  gtest_discover_tests(entry_guard_test DISCOVERY_TIMEOUT 60)
endif()

# The planner alone, built into its suite from its sources (a pure function:
# no module is loaded).
if(GTest_FOUND)
  add_executable(call_plan_test ${CMAKE_CURRENT_LIST_DIR}/call_plan_test.cpp
                 ${PROJECT_SOURCE_DIR}/engine/call_plan.cpp ${PROJECT_SOURCE_DIR}/engine/call_threads.cpp
                 ${PROJECT_SOURCE_DIR}/engine/worker_pool.cpp)
  target_include_directories(call_plan_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(call_plan_test PRIVATE pilquay_engine GTest::gtest_main Threads::Threads)
  gtest_discover_tests(call_plan_test DISCOVERY_TIMEOUT 60)
endif()
