# cmake -DNM=nm -DBINARY=file -DSYMBOLS=a;b;c -P CheckTextRules.cmake
execute_process(COMMAND ${NM} ${BINARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BINARY}")
endif()
foreach(sym IN LISTS SYMBOLS)
  string(REGEX MATCH "[0-9a-f]+ ([A-Za-z]) ${sym}\n" hit "${table}")
  if(NOT hit)
    continue()  # not linked in at all: nothing draws text through it
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "T")
    message(FATAL_ERROR "${BINARY}: ${sym} is '${CMAKE_MATCH_1}', not the program's strong definition")
  endif()
endforeach()
