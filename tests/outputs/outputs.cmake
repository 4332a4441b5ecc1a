# The output contract, run against both tools that write files: vokhost and
# the stream command. The kill-at-random loops are labelled soak and left out
# of the default test preset; SOAK_RUNS sets their count (200 by default).
# The tools' stop points and slow renames come from a preloaded library of
# the tests' own (support/stop_points.cpp), never from the products.
add_library(stop_points MODULE ${CMAKE_CURRENT_LIST_DIR}/../support/stop_points.cpp)
target_include_directories(stop_points PRIVATE ${PROJECT_SOURCE_DIR}/minihost/include ${PROJECT_SOURCE_DIR})
set_target_properties(stop_points PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
find_package(Threads REQUIRED)
target_link_libraries(stop_points PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
if(GTest_FOUND)
  target_link_libraries(outputs_api_test PRIVATE vok)
endif()
if(PILQUAY_PYTHON_USABLE)
  set(outputs_env
    "PYTHONPATH=${CMAKE_BINARY_DIR}/python;PILQUAY_LIB_DIR=$<TARGET_FILE_DIR:pilquay>;PYTHONDONTWRITEBYTECODE=1;OPENBLAS_NUM_THREADS=1;VOKHOST=$<TARGET_FILE:vokhost>;PILQUAY_MODULE=$<TARGET_FILE:pilquay>;STOP_POINTS_LIBRARY=$<TARGET_FILE:stop_points>")
  add_test(NAME outputs_contract
    COMMAND ${PILQUAY_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_output_contract.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(outputs_contract PROPERTIES LABELS python ENVIRONMENT "${outputs_env}")
  foreach(tool vokhost stream)
    foreach(loop signals channels writers)
      add_test(NAME outputs_soak_${tool}_${loop}
        COMMAND ${PILQUAY_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/soak_outputs.py ${tool} ${loop})
      set_tests_properties(outputs_soak_${tool}_${loop} PROPERTIES LABELS "python;soak"
                           ENVIRONMENT "${outputs_env}" TIMEOUT 1800)
    endforeach()
  endforeach()
endif()
