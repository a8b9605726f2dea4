# Dear ImGui from Debian's libimgui-dev, with the two text routines the
# program replaces (both ImDrawList::AddText overloads and ImFont::RenderText)
# made weak in a copy of libimgui.a, so the program's strong definitions win.
# Also the two fonts the program carries, built into the executable.

find_library(ORVANE_IMGUI_ARCHIVE NAMES libimgui.a REQUIRED)
find_path(ORVANE_IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(ORVANE_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(ORVANE_STB_LIBRARY NAMES stb REQUIRED)
find_program(ORVANE_OBJCOPY NAMES objcopy REQUIRED)
find_program(ORVANE_NM NAMES nm REQUIRED)

set(ORVANE_REPLACED_IMGUI_SYMBOLS
    _ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4
    _ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_
    _ZNK6ImFont10RenderTextEP10ImDrawListf6ImVec2jRK6ImVec4PKcS7_fb)
set(_weaken)
foreach(sym IN LISTS ORVANE_REPLACED_IMGUI_SYMBOLS)
  list(APPEND _weaken "--weaken-symbol=${sym}")
endforeach()
set(ORVANE_IMGUI_WEAK ${CMAKE_BINARY_DIR}/imgui/libimgui_weak.a)
add_custom_command(OUTPUT ${ORVANE_IMGUI_WEAK}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/imgui
  COMMAND ${ORVANE_OBJCOPY} ${_weaken} ${ORVANE_IMGUI_ARCHIVE} ${ORVANE_IMGUI_WEAK}
  DEPENDS ${ORVANE_IMGUI_ARCHIVE}
  COMMENT "Weakening Dear ImGui's text routines")
add_custom_target(orvane_imgui_weak DEPENDS ${ORVANE_IMGUI_WEAK})
add_library(orvane_imgui_archive STATIC IMPORTED GLOBAL)
set_target_properties(orvane_imgui_archive PROPERTIES IMPORTED_LOCATION ${ORVANE_IMGUI_WEAK})
add_dependencies(orvane_imgui_archive orvane_imgui_weak)
add_library(orvane_imgui INTERFACE)
target_include_directories(orvane_imgui SYSTEM INTERFACE ${ORVANE_IMGUI_INCLUDE} ${ORVANE_STB_INCLUDE}
                           ${FREETYPE_INCLUDE_DIRS})
target_link_libraries(orvane_imgui INTERFACE orvane_imgui_archive ${ORVANE_STB_LIBRARY} Freetype::Freetype)

# After linking: none of the replaced routines may be left weak (a stock
# definition would then be in use).
function(orvane_check_text_rules target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${ORVANE_NM} -DBINARY=$<TARGET_FILE:${target}>
            "-DSYMBOLS=${ORVANE_REPLACED_IMGUI_SYMBOLS}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckTextRules.cmake
    VERBATIM)
endfunction()

# The carried fonts: Roboto Light from Debian, Font Awesome 5 Free Solid from
# the npm registry (scripts/fonts.sh installs it).
set(ORVANE_TEXT_FONT /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Light.ttf CACHE FILEPATH
    "Roboto Light, the carried text font")
set(ORVANE_ICON_FONT
    ${CMAKE_SOURCE_DIR}/.deps/fontawesome/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf
    CACHE FILEPATH "Font Awesome 5 Free Solid, the carried icon font")
if(NOT EXISTS ${ORVANE_ICON_FONT})
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fonts.sh icon RESULT_VARIABLE _icon_rc)
endif()
foreach(font ORVANE_TEXT_FONT ORVANE_ICON_FONT)
  if(NOT EXISTS ${${font}})
    message(FATAL_ERROR "${font} not found: ${${font}} (run scripts/setup.sh)")
  endif()
endforeach()
set(ORVANE_CARRIED_FONTS_SOURCE ${ORVANE_GENERATED_DIR}/CarriedFonts.c)
file(WRITE ${ORVANE_CARRIED_FONTS_SOURCE}.in [=[
/* The fonts the program carries, built in as they are. */
__asm__(".section .rodata\n"
        ".global CarriedTextFont\n.global CarriedTextFontEnd\n"
        ".balign 16\nCarriedTextFont:\n.incbin \"@ORVANE_TEXT_FONT@\"\nCarriedTextFontEnd:\n"
        ".global CarriedIconFont\n.global CarriedIconFontEnd\n"
        ".balign 16\nCarriedIconFont:\n.incbin \"@ORVANE_ICON_FONT@\"\nCarriedIconFontEnd:\n"
        ".previous\n");
]=])
configure_file(${ORVANE_CARRIED_FONTS_SOURCE}.in ${ORVANE_CARRIED_FONTS_SOURCE} @ONLY)
set_source_files_properties(${ORVANE_CARRIED_FONTS_SOURCE} PROPERTIES OBJECT_DEPENDS
                            "${ORVANE_TEXT_FONT};${ORVANE_ICON_FONT}")
