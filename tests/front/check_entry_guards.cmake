cmake_policy(VERSION 3.25)
# Every C entry of the front engine runs its body inside front::guard or
# front::guardOutcome (front/entry_guard.h), so that nothing thrown crosses
# the C interface: the first statement of every extern "C" definition in
# the sources of FRONT (the front/ folder) names the guard.
file(GLOB sources ${FRONT}/*.cpp)
set(entries 0)
foreach(source ${sources})
  file(READ ${source} text)
  # From extern "C" through the definition's first statement.
  string(REGEX MATCHALL "extern \"C\" [^;{]*\\)[ \t\n]*{[^;]*;" definitions "${text}")
  foreach(definition ${definitions})
    math(EXPR entries "${entries} + 1")
    if(NOT definition MATCHES "front::guard(Outcome)?\\(")
      string(REGEX MATCH "[A-Za-z_0-9]+\\(" name "${definition}")
      message(FATAL_ERROR "${source}: the C entry ${name}...) does not start with front::guard:\n${definition}")
    endif()
  endforeach()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "no C entry found in ${FRONT}")
endif()
message(STATUS "${entries} C entries, every one guarded")
