# Copies FROM to TO when FROM exists (and differs); does nothing otherwise.
# Usage: cmake -DFROM=<file> -DTO=<file> -P copy_if_present.cmake
if(EXISTS ${FROM})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FROM} ${TO} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not copy ${FROM} to ${TO}")
  endif()
endif()
