# The output contract, run against both tools that write files: vokhost and
# the stream command. The kill-at-random loops are labelled soak and left out
# of the default test preset; SOAK_RUNS sets their count (200 by default).
if(GTest_FOUND)
  target_link_libraries(outputs_api_test PRIVATE vok)
endif()
if(PILQUAY_PYTHON_USABLE)
  set(outputs_env
    "PYTHONPATH=${CMAKE_BINARY_DIR}/python;PILQUAY_LIB_DIR=$<TARGET_FILE_DIR:pilquay>;PYTHONDONTWRITEBYTECODE=1;OPENBLAS_NUM_THREADS=1;VOKHOST=$<TARGET_FILE:vokhost>;PILQUAY_MODULE=$<TARGET_FILE:pilquay>")
  add_test(NAME outputs_contract
    COMMAND ${PILQUAY_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_output_contract.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(outputs_contract PROPERTIES LABELS python ENVIRONMENT "${outputs_env}")
  foreach(tool vokhost stream)
    add_test(NAME outputs_soak_${tool}
      COMMAND ${PILQUAY_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/soak_outputs.py ${tool})
    set_tests_properties(outputs_soak_${tool} PROPERTIES LABELS "python;soak" ENVIRONMENT "${outputs_env}"
                         TIMEOUT 1800)
  endforeach()
endif()
