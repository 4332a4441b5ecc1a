# The instruction sets stay where they belong: no ymm or zmm register in code
# outside the loop passes built for a target with registers that wide, and no
# zmm in a 256-bit pass. Run as
#   cmake -DTABLE=<file> -P check_registers.cmake
# where TABLE (written by filter.cmake) calls
#   allow(<namespace> <registers>)       in the modules, what functions of
#                                        that namespace may use (others: none)
#   check_objects(<registers> <objects>) objects that may use only these
#   check_module(<file>)                 a module, function by function
cmake_policy(VERSION 3.25)
set(WIDE ymm zmm)
set(failures "")

function(disassemble file out)
  execute_process(COMMAND objdump -d --no-show-raw-insn -C ${file}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The wide registers in `text` that `allowed` does not name, each once.
function(forbidden text allowed out)
  set(found "")
  foreach(kind ${WIDE})
    if(NOT kind IN_LIST allowed AND text MATCHES "%${kind}[0-9]")
      list(APPEND found ${kind})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

macro(allow namespace)
  set(allowed_${namespace} "${ARGN}")
  list(APPEND namespaces ${namespace})
endmacro()

function(check_objects allowed)
  foreach(object ${ARGN})
    disassemble(${object} text)
    forbidden("${text}" "${allowed}" found)
    if(found)
      get_filename_component(name ${object} NAME)
      list(APPEND failures "${object}: ${found} (allowed: ${allowed})")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# objdump separates functions by a blank line and starts each with
# "<address> <name>:"; a function's namespace is the first listed one its
# name holds.
function(check_module file)
  disassemble(${file} text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n\n" ";" blocks "${text}")
  foreach(block ${blocks})
    if(NOT block MATCHES "%[yz]mm[0-9]")
      continue()
    endif()
    string(REGEX MATCH "^[0-9a-f]+ <([^\n]*)>:" header "${block}")
    set(name "${CMAKE_MATCH_1}")
    set(allowed "")
    foreach(namespace ${namespaces})
      string(FIND "${name}" "${namespace}::" at)
      if(at GREATER_EQUAL 0)
        set(allowed "${allowed_${namespace}}")
        break()
      endif()
    endforeach()
    forbidden("${block}" "${allowed}" found)
    if(found)
      list(APPEND failures "${file}: ${found} in ${name}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(namespaces "")
include(${TABLE})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "wide registers outside their passes:\n  ${text}")
endif()
