# Writes the Debian change log of the package from CHANGELOG.md, the one list
# of changes: each "## VERSION (YYYY-MM-DD)" section becomes an entry, its
# bullets (and paragraphs) the entry's items, signed by the maintainer at
# midnight UTC of the release date.
#
# cmake -DIN=CHANGELOG.md -DOUT=changelog -DPACKAGE=name -DMAINTAINER="Name <address>"
#       -P DebianChangelog.cmake
foreach(arg IN ITEMS IN OUT PACKAGE MAINTAINER)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "DebianChangelog.cmake needs -D${arg}=...")
  endif()
endforeach()

file(STRINGS ${IN} lines ENCODING UTF-8)
set(text "")
set(version "")
set(new_item TRUE)

# Ends the entry begun by the last heading.
macro(close_entry)
  if(version)
    execute_process(COMMAND env LC_ALL=C date -u -R -d "${date}" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND text "\n -- ${MAINTAINER}  ${stamp}\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)")
    close_entry()
    if(version)
      string(APPEND text "\n")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    string(APPEND text "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(new_item TRUE)
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${IN}: a version heading without a date: '${line}' (## VERSION (YYYY-MM-DD))")
  elseif(NOT version)
    # The file's own title and introduction.
  elseif(line STREQUAL "")
    set(new_item TRUE)
  elseif(line MATCHES "^- (.*)")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    set(new_item FALSE)
  else()
    string(STRIP "${line}" line)
    if(new_item)
      string(APPEND text "  * ${line}\n")
      set(new_item FALSE)
    else()
      string(APPEND text "    ${line}\n")
    endif()
  endif()
endforeach()
close_entry()
if(NOT version)
  message(FATAL_ERROR "${IN} has no version heading")
endif()
file(WRITE ${OUT} "${text}")
