cmake_policy(VERSION 3.25)
# The host's libraries and the runner carry no test seam: no stop point read
# from the environment, no failure injection, no recorded host operations
# (those live in tests/support). PRODUCTS lists the files, separated by '|'.
string(REPLACE "|" ";" products "${PRODUCTS}")
foreach(product ${products})
  file(STRINGS ${product} texts REGEX "VOKHOST_TEST_|STOP_POINTS|failAllocationAt")
  if(texts)
    message(FATAL_ERROR "test hooks in ${product}: ${texts}")
  endif()
  execute_process(COMMAND nm -DC --defined-only ${product} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${product}")
  endif()
  string(REGEX MATCHALL "[^\n]*(Bookkeeping|minihost::settings|minihost::Event|recordRequest)[^\n]*" seams "${symbols}")
  if(seams)
    message(FATAL_ERROR "test seams in ${product}: ${seams}")
  endif()
endforeach()
