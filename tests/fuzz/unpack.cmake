# cmake -DORBPACK=... -DIN=... -DOUT=... -P unpack.cmake: the payload of a container into a file.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${ORBPACK} unpack ${IN}
                OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "orbpack unpack ${IN} failed: ${result}")
endif()
