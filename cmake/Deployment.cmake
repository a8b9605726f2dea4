# Reads deploy/orvane.ini into ORVANE_DEPLOY_<Key> variables and generates the
# settings header and the executable's version section from it.
function(orvane_read_deployment file)
  file(STRINGS "${file}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z0-9_]+)[ \t]*=[ \t]*(.*[^ \t]|)[ \t]*$")
      set(ORVANE_DEPLOY_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()
