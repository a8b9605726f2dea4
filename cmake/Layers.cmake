# Each folder of Source/ is a layer with an include root of its own, so that a
# file sees only the layers its library links: an include that runs upward
# fails to compile instead of building a cycle. Every root holds one link,
# named as the folder, so that includes keep their "Folder/Header.h" form.
set(ORVANE_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

function(orvane_layer_root folder out)
  set(_root ${ORVANE_LAYER_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/Source/${folder} ${_root}/${folder} SYMBOLIC)
  set(${out} ${_root} PARENT_SCOPE)
endfunction()

# The platform layer's public headers only: its internal ones (Internal/) carry
# POSIX and library types and stay with its sources.
function(orvane_platform_root out)
  set(_root ${ORVANE_LAYER_ROOTS}/Platform)
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root}/Platform)
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Source/Platform/*.h)
  foreach(_header IN LISTS _headers)
    get_filename_component(_name ${_header} NAME)
    file(CREATE_LINK ${_header} ${_root}/Platform/${_name} SYMBOLIC)
  endforeach()
  set(${out} ${_root} PARENT_SCOPE)
endfunction()

# Searched before the system's folders: program code that includes a library
# only the platform layer may use meets an #error that says so.
set(ORVANE_PLATFORM_ONLY_HEADERS ${CMAKE_SOURCE_DIR}/cmake/platform-only)
function(orvane_above_platform target)
  target_include_directories(${target} BEFORE PRIVATE ${ORVANE_PLATFORM_ONLY_HEADERS})
endfunction()
