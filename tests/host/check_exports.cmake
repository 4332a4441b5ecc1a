cmake_policy(VERSION 3.25)
# The module exports exactly its two entry points, undecorated, and carries
# no test seam: of the column kernels only the five it runs are in it, and no
# reference code (the tests' reference kernels live in tests/support).
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] ([^\n]+)\n?" "\\1;" list "${symbols}")
list(REMOVE_ITEM list "")
list(SORT list)
if(NOT list STREQUAL "vokFunction;vokfilerequiredapiversion")
  message(FATAL_ERROR "unexpected exports: ${list}")
endif()

# Every function in the symbol table, demangled, by name alone.
execute_process(COMMAND nm -C --defined-only ${MODULE} OUTPUT_VARIABLE all RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*Column\\(" kernels "${all}")
list(TRANSFORM kernels REPLACE "\\($" "")
list(REMOVE_DUPLICATES kernels)
list(SORT kernels)
set(expected filterAllComplexColumn filterComplexInputColumn filterComplexStateColumn
             filterComplexSystemColumn filterRealColumn)
if(NOT kernels STREQUAL expected)
  message(FATAL_ERROR "column kernels in ${MODULE}: ${kernels} (expected ${expected})")
endif()
string(REGEX MATCHALL "[^\n]*[Rr]eference[^\n]*" seams "${all}")
if(seams)
  message(FATAL_ERROR "reference code in ${MODULE}: ${seams}")
endif()
