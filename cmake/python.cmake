# The interpreter for the Python tests and the pip install test: Debian's,
# where python3-numpy and the other python3-* packages install. Without numpy
# there, those tests are not registered.
set(PILQUAY_PYTHON /usr/bin/python3 CACHE FILEPATH
    "Interpreter with numpy that runs the Python tests")
set(PILQUAY_PYTHON_USABLE FALSE)
if(EXISTS "${PILQUAY_PYTHON}")
  execute_process(COMMAND "${PILQUAY_PYTHON}" -c "import numpy; print(numpy.__version__)"
                  RESULT_VARIABLE numpy_status OUTPUT_VARIABLE numpy_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(numpy_status EQUAL 0)
    set(PILQUAY_PYTHON_USABLE TRUE)
  endif()
endif()
if(PILQUAY_PYTHON_USABLE)
  message(STATUS "Python tests run under ${PILQUAY_PYTHON} (numpy ${numpy_version})")
else()
  message(STATUS "Python tests skipped: ${PILQUAY_PYTHON} cannot import numpy "
                 "(run .ci/install-deps, or set PILQUAY_PYTHON)")
endif()
