cmake_policy(VERSION 3.25)
# Every C entry of the engine runs its body inside engine::guard or
# engine::guardOutcome (engine/entry_guard.h), so that nothing thrown crosses
# the C interface: the first statement of every extern "C" definition in
# the sources of ENGINE (the engine/ folder) names the guard.
file(GLOB sources ${ENGINE}/*.cpp)
set(entries 0)
foreach(source ${sources})
  file(READ ${source} text)
  # From extern "C" through the definition's first statement.
  string(REGEX MATCHALL "extern \"C\" [^;{]*\\)[ \t\n]*{[^;]*;" definitions "${text}")
  foreach(definition ${definitions})
    math(EXPR entries "${entries} + 1")
    if(NOT definition MATCHES "engine::guard(Outcome)?\\(")
      string(REGEX MATCH "[A-Za-z_0-9]+\\(" name "${definition}")
      message(FATAL_ERROR "${source}: the C entry ${name}...) does not start with engine::guard:\n${definition}")
    endif()
  endforeach()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "no C entry found in ${ENGINE}")
endif()
message(STATUS "${entries} C entries, every one guarded")
