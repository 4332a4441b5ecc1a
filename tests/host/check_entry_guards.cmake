cmake_policy(VERSION 3.25)
# Every C function of the host's libraries runs its body inside
# minihost::guard or minihost::guardOperation (minihost/ka/entry_guard.h),
# so that nothing thrown crosses the C interface: the first statement of
# every definition inside extern "C" in the sources of HOST (minihost/ka and
# minihost/vok) names the guard, unless the function is one of PLAIN below,
# which read fields or release blocks and can throw nothing.
# SKIP names sources with a guard of their own: the output files' library
# (vh_outputs.cpp) runs its bodies inside its own `guarded`, which reports
# through vhOutputsLastError().
set(PLAIN
  # The array queries a module calls.
  kaGetN kaGetDimensions kaGetNumberOfDimensions kaGetNumberOfElements kaGetClassID
  kaGetRealData kaGetImagData kaGetComplexFlag
  # The queries and releases of vokhost.h.
  vhLastError vhClassElementSize vhLiveArrayCount vhArrayIsBorrowed vhArrayRealData
  vhArrayImagData vhArrayPlacement vhArrayClass vhArrayIsComplex vhArrayNumberOfDimensions
  vhArrayDimensions vhArrayDestroy vhArrayDestroyAll vhArrayDropImagBlock vhPlacementClear
  vhModuleLoadError vhModuleUnload vhCallFailed vhCallErrorId vhCallErrorMessage
  vhCallResultCount vhCallTakeResult vhCallResultArray vhCallRelease vhCallReleaseAt)
set(SKIP vh_outputs.cpp)

file(GLOB sources ${HOST}/ka/*.cpp ${HOST}/vok/*.cpp)
set(entries 0)
set(plain 0)
foreach(source ${sources})
  get_filename_component(file ${source} NAME)
  if(file IN_LIST SKIP)
    continue()
  endif()
  file(READ ${source} text)
  # The definitions: single ones (extern "C" T f(...) {), and those of
  # extern "C" { ... } blocks, each from its first line (at the start of a
  # line) through its first statement.
  string(REGEX MATCHALL "extern \"C\" [^;{]*\\)[ \t\n]*{[^;]*;" definitions "${text}")
  set(rest "${text}")
  while(TRUE)
    string(FIND "${rest}" "extern \"C\" {" open)
    if(open EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "}  // extern \"C\"" close)
    if(close EQUAL -1)
      message(FATAL_ERROR "${source}: an extern \"C\" block without its closing \"}  // extern \"C\"\"")
    endif()
    string(SUBSTRING "${rest}" 0 ${close} block)
    string(SUBSTRING "${rest}" ${close} -1 rest)
    string(REGEX MATCHALL "\n[A-Za-z_][^;{}]*\\)[ \t\n]*{[^;]*;" inBlock "${block}")
    list(APPEND definitions ${inBlock})
  endwhile()
  foreach(definition ${definitions})
    string(REGEX REPLACE "^extern \"C\" " "" signature "${definition}")
    string(REGEX MATCH "[A-Za-z_0-9]+\\(" name "${signature}")
    string(REPLACE "(" "" name "${name}")
    math(EXPR entries "${entries} + 1")
    if(definition MATCHES "minihost::guard(Operation)?\\(")
      continue()
    endif()
    if(name IN_LIST PLAIN)
      math(EXPR plain "${plain} + 1")
      list(APPEND found ${name})
      continue()
    endif()
    message(FATAL_ERROR "${source}: the C function ${name}(...) does not start with minihost::guard "
                        "(nor is it listed as one that cannot throw):\n${definition}")
  endforeach()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "no C function found in ${HOST}")
endif()
# A name listed that no unguarded definition bears is a stale entry.
list(REMOVE_ITEM PLAIN ${found})
if(PLAIN)
  message(FATAL_ERROR "listed as unable to throw, but no unguarded definition found: ${PLAIN}")
endif()
message(STATUS "${entries} C functions: ${plain} that cannot throw, every other one guarded")
