# The instruction-set targets of the fast loops. Their one list is
# filter/targets.h; the names are read from its lines that start with X(.
# PILQUAY_TARGETS chooses which of them are compiled (the baseline, the
# list's first line, always is); each loop source is then built once per
# chosen target, in an object library of that target.
file(READ ${PROJECT_SOURCE_DIR}/filter/targets.h pilquay_targets_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/filter/targets.h)
string(REGEX MATCHALL "\n[ \t]*X\\([a-z0-9_]+, *[0-9]+," pilquay_target_lines
       "${pilquay_targets_text}")
# PILQUAY_TARGET_NAMES in the list's order; PILQUAY_TARGET_LANES_<name>, the
# doubles per widest register.
set(PILQUAY_TARGET_NAMES "")
foreach(line ${pilquay_target_lines})
  string(REGEX REPLACE "^\n[ \t]*X\\(([a-z0-9_]+), *([0-9]+),$" "\\1" name "${line}")
  string(REGEX REPLACE "^\n[ \t]*X\\(([a-z0-9_]+), *([0-9]+),$" "\\2" lanes "${line}")
  list(APPEND PILQUAY_TARGET_NAMES ${name})
  set(PILQUAY_TARGET_LANES_${name} ${lanes})
endforeach()
list(REMOVE_DUPLICATES PILQUAY_TARGET_NAMES)
list(GET PILQUAY_TARGET_NAMES 0 PILQUAY_BASELINE_TARGET)

string(REPLACE ";" ", " pilquay_target_choices "${PILQUAY_TARGET_NAMES}")
set(PILQUAY_TARGETS all CACHE STRING
    "Instruction-set targets of the fast loops: all, or a list of ${pilquay_target_choices}")
if(PILQUAY_TARGETS STREQUAL "all")
  set(PILQUAY_BUILT_TARGETS ${PILQUAY_TARGET_NAMES})
else()
  string(REPLACE "," ";" PILQUAY_BUILT_TARGETS "${PILQUAY_TARGETS}")
  foreach(name ${PILQUAY_BUILT_TARGETS})
    if(NOT name IN_LIST PILQUAY_TARGET_NAMES)
      message(FATAL_ERROR "PILQUAY_TARGETS: no target ${name} in filter/targets.h "
                          "(${pilquay_target_choices})")
    endif()
  endforeach()
  list(PREPEND PILQUAY_BUILT_TARGETS ${PILQUAY_BASELINE_TARGET})
  list(REMOVE_DUPLICATES PILQUAY_BUILT_TARGETS)
endif()
message(STATUS "Fast loops built for: ${PILQUAY_BUILT_TARGETS}")

# pilquay_add_target_objects(<prefix> <output variable> <source>...): one
# object library <prefix>_<name> per built target, compiling each source (a
# loop source that includes filter/foreach_target.h) for that target alone,
# each a translation unit of its own. The output variable receives the
# libraries' names, baseline first.
function(pilquay_add_target_objects prefix out)
  set(libraries "")
  foreach(name ${PILQUAY_BUILT_TARGETS})
    list(FIND PILQUAY_TARGET_NAMES ${name} slot)
    add_library(${prefix}_${name} OBJECT ${ARGN})
    target_compile_definitions(${prefix}_${name} PRIVATE PILQUAY_TARGET_SLOT=${slot}
                               PILQUAY_TARGET_SLOT_NAME="${name}")
    target_include_directories(${prefix}_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${prefix}_${name} PRIVATE pilquay_strict_fp)
    set_target_properties(${prefix}_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
    list(APPEND libraries ${prefix}_${name})
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The definitions that tell a source gathering the targets' tables which
# were built: PILQUAY_TARGET_BUILT_<name>, 1 or 0, for every target.
set(PILQUAY_TARGET_BUILT_DEFINITIONS "")
foreach(name ${PILQUAY_TARGET_NAMES})
  if(name IN_LIST PILQUAY_BUILT_TARGETS)
    list(APPEND PILQUAY_TARGET_BUILT_DEFINITIONS PILQUAY_TARGET_BUILT_${name}=1)
  else()
    list(APPEND PILQUAY_TARGET_BUILT_DEFINITIONS PILQUAY_TARGET_BUILT_${name}=0)
  endif()
endforeach()
