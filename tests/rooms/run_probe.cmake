# Builds the probe (probe/) twice, in WORK: the high room uses the low room
# and includes its header. Declared with USES low, the build must pass;
# declared without, it must fail and name the file and the include.
cmake_minimum_required(VERSION 3.25)

function(build_probe name uses result output)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROBE} -B ${dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
            -DQUORVIK_ROOT=${ROOT} -DHIGH_USES=${uses}
    RESULT_VARIABLE configured OUTPUT_VARIABLE text ERROR_VARIABLE text)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the probe did not configure:\n${text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
                  RESULT_VARIABLE built OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${result} ${built} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

build_probe(named low built text)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "a room that includes a room it uses did not build:\n${text}")
endif()

build_probe(unnamed "" built text)
if(built EQUAL 0)
  message(FATAL_ERROR "a room that includes a room it does not use was built")
endif()
string(FIND "${text}" "engine/high/high.cpp includes \"engine/low/low.h\" (low)" named)
if(named EQUAL -1)
  message(FATAL_ERROR "the failed build does not name the include:\n${text}")
endif()
message(STATUS "a room's include of a room it does not use fails the build")
