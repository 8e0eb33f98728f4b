# The include check of one room (see QuorvikRooms.cmake), run as a script:
#   cmake -DROOM=<name> -DFOLDER=<its folder> -DROOT=<the project's folder>
#         -DUSES=<room>,<room>,... -DSTAMP=<file touched when the check passes>
#         -P check_room_includes.cmake
# An include names the project when its first folder is one at the top of
# the project: engine/<room>/<file> names a room of the program,
# engine/<file> the entry point's folder, <room>/<file> a room at the top
# (core, chess, platform). Such an include, quoted or in angle brackets,
# must name this room or one it uses; any other angle-bracket include is the
# system's or a library's, and a quoted include must name a room. Every
# include that breaks the rule is listed, and the build stops.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" uses "${USES}")
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(include_line "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
set(faults "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "${include_line}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_line}" found "${line}")
    set(opening ${CMAKE_MATCH_1})
    set(included ${CMAKE_MATCH_2})
    string(REGEX MATCH "^[^/]+" top "${included}")
    if(NOT included MATCHES "/" OR NOT IS_DIRECTORY ${ROOT}/${top})
      if(opening STREQUAL "<")
        continue()
      endif()
      set(room "no room")
    elseif(included MATCHES "^engine/([^/]+)/")
      set(room ${CMAKE_MATCH_1})
    elseif(top STREQUAL "engine")
      set(room "the entry point's folder")
    else()
      set(room ${top})
    endif()
    if(NOT room STREQUAL ROOM AND NOT room IN_LIST uses)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      if(opening STREQUAL "<")
        set(written "<${included}>")
      else()
        set(written "\"${included}\"")
      endif()
      string(APPEND faults "  ${shown} includes ${written} (${room})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  if(uses)
    string(REPLACE ";" ", " allowed "${uses}")
  else()
    set(allowed "no other room")
  endif()
  message(FATAL_ERROR "The ${ROOM} room may use ${allowed} only:\n${faults}")
endif()
file(TOUCH ${STAMP})
