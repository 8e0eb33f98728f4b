# Builds the probe (probe/), a copy of it in WORK: as it stands, where every
# room includes only rooms it uses, the build must pass. Then one file at a
# time is added that breaks the rule, and the build must fail, naming the
# file and the include; the file is taken away again before the next.
cmake_minimum_required(VERSION 3.25)

set(source ${WORK}/source)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(COPY ${PROBE}/ DESTINATION ${source})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DQUORVIK_ROOT=${ROOT}
  RESULT_VARIABLE configured OUTPUT_VARIABLE text ERROR_VARIABLE text)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the probe did not configure:\n${text}")
endif()

function(build_probe result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                  RESULT_VARIABLE built OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${result} ${built} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

build_probe(built text)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "rooms that include only the rooms they use did not build:\n${text}")
endif()

# Each: what the fault is, the file added, the include it holds, and the
# fault as the failed build must name it.
set(faults
  "a room including a room it does not use|engine/low/upward.cpp|\"engine/high/high.h\"|engine/low/upward.cpp includes \"engine/high/high.h\" (high)"
  "an include in angle brackets|engine/low/angled.cpp|<engine/high/high.h>|engine/low/angled.cpp includes <engine/high/high.h> (high)"
  "an include in a room's subfolder|engine/low/deeper/nested.h|\"engine/high/high.h\"|engine/low/deeper/nested.h includes \"engine/high/high.h\" (high)"
  "the chess rules including the lowest room|chess/helped.cpp|\"core/core.h\"|chess/helped.cpp includes \"core/core.h\" (core)"
  "the chess rules including a room of the program|chess/angled.h|<engine/low/low.h>|chess/angled.h includes <engine/low/low.h> (low)"
  "the platform including a room of the program|platform/upward.cpp|<engine/low/low.h>|platform/upward.cpp includes <engine/low/low.h> (low)"
  "the platform including the chess rules|platform/chess_aware.h|\"chess/chess.h\"|platform/chess_aware.h includes \"chess/chess.h\" (chess)")
foreach(fault IN LISTS faults)
  string(REPLACE "|" ";" fault "${fault}")
  list(GET fault 0 what)
  list(GET fault 1 file)
  list(GET fault 2 include)
  list(GET fault 3 named)
  file(WRITE ${source}/${file} "#include ${include}\n")
  build_probe(built text)
  file(REMOVE ${source}/${file})
  if(built EQUAL 0)
    message(FATAL_ERROR "${what}: the probe was built")
  endif()
  string(FIND "${text}" "${named}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: the failed build does not name the include (${named}):\n${text}")
  endif()
  message(STATUS "${what}: the build fails")
endforeach()
