# The rooms of engine/: each folder is one static library that may use only
# the rooms it names, and the build holds it to that. A file of a room that
# includes a header of a room it does not name, or the entry point's folder
# (engine/<file>), fails the build, with the file and the include named.
#
#   quorvik_room(<name> [USES <room>...] [LINK <target>...])
#
# declares the room in the folder <name> beside the calling CMakeLists.txt:
# the library quorvik_<name> of the folder's .cpp files, linked to the
# rooms it USES (quorvik_<room>; chess and platform are rooms too) and to
# the LINK targets, privately. The include check reads every .h and .cpp
# file of the folder before the library is compiled, and again whenever
# one of them changes. Every room's target is listed in the global property
# QUORVIK_ROOM_TARGETS.

set(QUORVIK_ROOM_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_room_includes.cmake)

function(quorvik_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "" "" "USES;LINK")
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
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
    COMMAND ${CMAKE_COMMAND} -DROOM=${name} -DFOLDER=${folder} -DUSES=${uses} -DSTAMP=${stamp}
            -P ${QUORVIK_ROOM_CHECK}
    DEPENDS ${sources} ${headers} ${QUORVIK_ROOM_CHECK}
    COMMENT "Checking the includes of the ${name} room"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
  set_property(GLOBAL APPEND PROPERTY QUORVIK_ROOM_TARGETS ${target})
endfunction()
