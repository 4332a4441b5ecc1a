# The interpreter that runs the Python tests and the pip install test, and
# that the binding (python/) is built for. Python3_EXECUTABLE chooses it;
# where Debian's /usr/bin/python3 exists it is the default, since that is
# where python3-numpy and the other python3-* packages install (the first
# python3 on PATH may be a version manager's or a virtual environment's,
# without numpy); elsewhere FindPython3 looks for one. Without numpy in it,
# the Python tests are not registered.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "Interpreter with numpy that runs the Python tests")
endif()
find_package(Python3 COMPONENTS Interpreter OPTIONAL_COMPONENTS Development.Module)
set(PILQUAY_PYTHON "${Python3_EXECUTABLE}")
set(PILQUAY_PYTHON_USABLE FALSE)
if(Python3_Interpreter_FOUND)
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
  message(STATUS "Python tests skipped: no interpreter that can import numpy "
                 "(run .ci/install-deps, or set Python3_EXECUTABLE)")
endif()
