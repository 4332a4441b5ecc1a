# The Python front's table of the module's errors, written from the one list
# in filter/error_catalogue.h at configure time (CMake configures again when
# the header changes). pilquay_write_error_table(OUTPUT) writes the table to
# OUTPUT, rewriting it only when it changed.
set(PILQUAY_ERROR_CATALOGUE ${CMAKE_CURRENT_LIST_DIR}/../filter/error_catalogue.h)

function(pilquay_write_error_table output)
  get_filename_component(catalogue ${PILQUAY_ERROR_CATALOGUE} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalogue})
  file(READ ${catalogue} text)
  # The lists are macro bodies: their lines end in backslashes.
  string(REGEX REPLACE "\\\\[ \t]*\n" "\n" text "${text}")
  set(space "[ \t\n]*")
  set(literal "\"([^\"\\\\]*)\"")

  string(REGEX MATCHALL "IDENTIFIER\\(${space}k[A-Za-z0-9]+${space},${space}${literal}${space}\\)"
         identifiers "${text}")
  foreach(entry ${identifiers})
    string(REGEX MATCH "IDENTIFIER\\(${space}(k[A-Za-z0-9]+)${space},${space}${literal}" _ "${entry}")
    set(identifier_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()

  # An entry the pattern misses (an escape, two literals in a row) would go
  # missing from the table: count the entries' starts and compare.
  string(REGEX MATCHALL "ERROR\\(${space}k[A-Za-z0-9]+" starts "${text}")
  string(REGEX MATCHALL
         "ERROR\\(${space}k[A-Za-z0-9]+${space},${space}k[A-Za-z0-9]+${space},${space}${literal}${space},${space}${literal}${space}\\)"
         entries "${text}")
  list(LENGTH starts start_count)
  list(LENGTH entries entry_count)
  if(NOT start_count EQUAL entry_count OR entry_count EQUAL 0)
    message(FATAL_ERROR "${catalogue}: ${start_count} error entries, of which ${entry_count} "
                        "have the form ERROR(kName, kIdentifier, \"message\", \"hint\")")
  endif()

  set(rows "")
  foreach(entry ${entries})
    string(REGEX MATCH
           "ERROR\\(${space}(k[A-Za-z0-9]+)${space},${space}(k[A-Za-z0-9]+)${space},${space}${literal}${space},${space}${literal}"
           _ "${entry}")
    set(name ${CMAKE_MATCH_1})
    set(id_name ${CMAKE_MATCH_2})
    set(message_text "${CMAKE_MATCH_3}")
    set(hint "${CMAKE_MATCH_4}")
    if(NOT DEFINED identifier_${id_name})
      message(FATAL_ERROR "${catalogue}: ${name} names the unknown identifier ${id_name}")
    endif()
    string(APPEND rows "    \"${name}\": (\"${identifier_${id_name}}\",\n"
                       "        \"${message_text}\",\n"
                       "        \"${hint}\"),\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT
"# Written by the build from filter/error_catalogue.h: every error the module
# reports, by its stable name: (identifier, message, hint). A message that
# names an operand is a printf format; the hint is a str.format template over
# the operands' sizes, empty where the message says it all.
ERRORS = {
${rows}}
")
endfunction()
