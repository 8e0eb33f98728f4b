# The rooms: each folder is one static library that may use only the rooms
# it names, and the build holds it to that. The lowest room (core/), the
# chess rules (chess/) and the system's services (platform/) stand at the
# top of the tree; the program's own rooms stand in engine/, whose entry
# point (engine/main.cpp and what stands beside it) knows them all. A file
# of a room that includes a header of a room it does not name, or of the
# entry point's folder, fails the build, with the file and the include named.
#
#   quorvik_room(<name> [USES <room>...] [LINK <target>...])
#
# declares the room in the folder <name> beside the calling CMakeLists.txt:
# the library quorvik_<name> of the .cpp files in the folder and its
# subfolders, linked to the rooms it USES (quorvik_<room>) and to the LINK
# targets, privately. A file meant for another system is kept out of the
# library by its folder's CMakeLists.txt (HEADER_FILE_ONLY) and still
# checked. The include check reads every .h and .cpp file of the folder and
# its subfolders, quoted includes and angle-bracket ones alike, before the
# library is compiled, and again whenever one of them changes. Every room's
# target is listed in the global property QUORVIK_ROOM_TARGETS.

set(QUORVIK_ROOM_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_room_includes.cmake)

function(quorvik_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "" "" "USES;LINK")
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  set(target quorvik_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  foreach(used IN LISTS room_USES)
    target_link_libraries(${target} ${scope} quorvik_${used})
  endforeach()
  if(room_LINK)
    target_link_libraries(${target} PRIVATE ${room_LINK})
  endif()

  string(REPLACE ";" "," uses "${room_USES}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOM=${name} -DFOLDER=${folder} -DROOT=${PROJECT_SOURCE_DIR} -DUSES=${uses}
            -DSTAMP=${stamp} -P ${QUORVIK_ROOM_CHECK}
    DEPENDS ${sources} ${headers} ${QUORVIK_ROOM_CHECK}
    COMMENT "Checking the includes of the ${name} room"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
  set_property(GLOBAL APPEND PROPERTY QUORVIK_ROOM_TARGETS ${target})
endfunction()
