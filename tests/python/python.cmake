# The Python front's tests: pytest under the system interpreter (which holds
# numpy, scipy, dask and distributed), one CTest test per file, importing the
# package from this build.
if(PILQUAY_PYTHON_USABLE)
  file(GLOB PILQUAY_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
  foreach(test_file ${PILQUAY_PY_TESTS})
    get_filename_component(name ${test_file} NAME_WE)
    add_test(NAME python_${name}
      COMMAND ${PILQUAY_PYTHON} -m pytest -q -p no:cacheprovider ${test_file}
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(python_${name} PROPERTIES LABELS python
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;PILQUAY_LIB_DIR=$<TARGET_FILE_DIR:pilquay>;PYTHONDONTWRITEBYTECODE=1;OPENBLAS_NUM_THREADS=1")
  endforeach()
endif()
