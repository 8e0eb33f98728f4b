# The include check of one room (see QuorvikRooms.cmake), run as a script:
#   cmake -DROOM=<name> -DFOLDER=<its folder> -DUSES=<room>,<room>,...
#         -DSTAMP=<file touched when the check passes> -P check_room_includes.cmake
# A quoted include names engine/<room>/<file>, chess/<file> or
# platform/<file>; the room must be this one or one it uses. Every include
# that breaks the rule is listed, and the build stops.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" uses "${USES}")
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(included MATCHES "^engine/([^/]+)/")
      set(room ${CMAKE_MATCH_1})
    elseif(included MATCHES "^(chess|platform)/")
      set(room ${CMAKE_MATCH_1})
    elseif(included MATCHES "^engine/")
      set(room "the entry point's folder")
    else()
      set(room "no room")
    endif()
    if(NOT room STREQUAL ROOM AND NOT room IN_LIST uses)
      file(RELATIVE_PATH shown ${FOLDER}/.. ${file})
      string(APPEND faults "  engine/${shown} includes \"${included}\" (${room})\n")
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
