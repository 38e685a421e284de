# run.sh as a newcomer pipes it: its set-up and build may say anything, yet only the program's own
# output reaches standard output. The script runs from a copy of the project's top whose set-up,
# build tool and program are stand-ins that print; the program prints its arguments and the folder
# it runs in, which must be the one run.sh was called from.
file(REMOVE_RECURSE ${WORK})
set(top ${WORK}/top)
function(stand_in path text)
  file(WRITE ${path} "#!/bin/sh\n${text}\n")
  file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
file(COPY ${SOURCE}/run.sh DESTINATION ${top})
stand_in(${top}/scripts/setup.sh "echo 'All packages are present.'")
stand_in(${WORK}/tools/cmake "echo 'ninja: no work to do.'")
stand_in(${top}/build/release/src/app/mordale "echo \"program: $*\"; pwd")
file(MAKE_DIRECTORY ${WORK}/pictures)

execute_process(COMMAND env PATH=${WORK}/tools:$ENV{PATH} ${top}/run.sh --help a.jpg
                WORKING_DIRECTORY ${WORK}/pictures
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run.sh failed (${status}):\n${output}${errors}")
endif()
if(NOT output STREQUAL "program: --help a.jpg\n${WORK}/pictures\n")
  message(FATAL_ERROR "run.sh wrote to standard output:\n${output}")
endif()
foreach(said "All packages are present." "ninja: no work to do.")
  string(FIND "${errors}" "${said}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "run.sh's standard error lacks '${said}':\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
