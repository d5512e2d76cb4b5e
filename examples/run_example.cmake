# Runs the shipped example for the run_example target (the example preset):
#
#   cmake -D KELVARON=EXE -D SOURCE_DIR=TOP -D WORK_DIR=FOLDER -P run_example.cmake
#
# core7.cfg names its files relative to the top folder (examples/core7.txt,
# examples/core7.res), so its inputs are copied into FOLDER/examples and the
# program runs in FOLDER: the source tree is only read, and its
# examples/core7.res stays the committed result, changed only by a commit.
# The result must equal that file byte for byte; its first 30 lines are shown.
foreach(var KELVARON SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_example.cmake: ${var} is not set")
  endif()
endforeach()

set(result ${WORK_DIR}/examples/core7.res)
set(golden ${SOURCE_DIR}/examples/core7.res)
file(MAKE_DIRECTORY ${WORK_DIR}/examples)
file(REMOVE ${result})
# The copies are writable whatever the source's permissions, so a later run
# can replace them.
file(COPY ${SOURCE_DIR}/examples/core7.cfg ${SOURCE_DIR}/examples/core7.txt
  DESTINATION ${WORK_DIR}/examples NO_SOURCE_PERMISSIONS)

execute_process(COMMAND ${KELVARON} examples/core7.cfg
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "kelvaron examples/core7.cfg (in ${WORK_DIR}) ended with status ${status}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${result} ${golden}
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${result} differs from the committed ${golden}")
endif()

message("${result} equals the committed examples/core7.res; its first 30 lines:")
execute_process(COMMAND head -n 30 ${result})
