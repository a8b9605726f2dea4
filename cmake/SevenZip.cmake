# 7-Zip's front end, built from Debian's 7zip source package. The source is
# fetched (scripts/fetch-7zip.sh) and compiled once into ORVANE_7ZIP_DIR, which
# every build folder of this tree shares; the compiler is the system's gcc for
# every flavour so that sanitizer and fuzz builds link the same objects.
set(ORVANE_7ZIP_DIR "${CMAKE_SOURCE_DIR}/build-deps/7zip" CACHE PATH "Where the 7zip source is fetched and built")
set(ORVANE_7ZIP_JOBS 6 CACHE STRING "Parallel jobs for the 7-Zip build")
file(MAKE_DIRECTORY "${ORVANE_7ZIP_DIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_SOURCE_DIR}/cmake/SevenZip/CMakeLists.txt" "${CMAKE_SOURCE_DIR}/scripts/fetch-7zip.sh")

# Several build folders may configure at once: one fetch and build at a time.
file(LOCK "${ORVANE_7ZIP_DIR}/.lock" GUARD FILE TIMEOUT 1800)
execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-7zip.sh" "${ORVANE_7ZIP_DIR}"
                OUTPUT_VARIABLE ORVANE_7ZIP_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS "${ORVANE_7ZIP_SOURCE}/CPP/7zip/UI/Common/Extract.h")
  message(FATAL_ERROR "Fetching Debian's 7zip source package failed")
endif()
# The recipe is copied beside the build under its own digest, so that every
# tree with the same recipe (other worktrees too) shares one build of it.
file(MD5 "${CMAKE_SOURCE_DIR}/cmake/SevenZip/CMakeLists.txt" _recipe)
string(SUBSTRING "${_recipe}" 0 12 _recipe)
file(COPY "${CMAKE_SOURCE_DIR}/cmake/SevenZip/CMakeLists.txt" DESTINATION "${ORVANE_7ZIP_DIR}/recipe-${_recipe}")
set(_lib_build "${ORVANE_7ZIP_DIR}/lib-build-${_recipe}")
find_program(ORVANE_7ZIP_CC gcc REQUIRED)
find_program(ORVANE_7ZIP_CXX g++ REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -S "${ORVANE_7ZIP_DIR}/recipe-${_recipe}" -B "${_lib_build}"
                        -DSEVENZIP_SOURCE_DIR=${ORVANE_7ZIP_SOURCE} -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_C_COMPILER=${ORVANE_7ZIP_CC} -DCMAKE_CXX_COMPILER=${ORVANE_7ZIP_CXX}
                OUTPUT_QUIET RESULT_VARIABLE _rc)
if(_rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${_lib_build}" -j ${ORVANE_7ZIP_JOBS}
                  OUTPUT_QUIET RESULT_VARIABLE _rc)
endif()
file(LOCK "${ORVANE_7ZIP_DIR}/.lock" RELEASE)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Building the 7-Zip front end failed (see ${_lib_build})")
endif()

add_library(orvane_sevenzip STATIC IMPORTED)
set_target_properties(orvane_sevenzip PROPERTIES IMPORTED_LOCATION "${_lib_build}/lib/liborvane7zip.a")

# orvane_sevenzip_bridge(<target>): a target whose sources see 7-Zip's headers.
function(orvane_sevenzip_bridge target)
  target_include_directories(${target} SYSTEM PRIVATE "${ORVANE_7ZIP_SOURCE}/CPP")
  target_compile_definitions(${target} PRIVATE _REENTRANT _FILE_OFFSET_BITS=64 _LARGEFILE_SOURCE)
  if(ORVANE_SANITIZE MATCHES "undefined")
    # 7-Zip's objects carry no sanitizer type information for their interfaces.
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()
