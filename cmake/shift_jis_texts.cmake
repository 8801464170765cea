# The programs write their own texts in Shift_JIS (code page 932), and on a
# UTF-8 terminal in UTF-8. Each texts file holds every text once, readable, as
# WAVE_TEXT("..."); what is compiled is a copy that shift_jis_texts.py makes
# at build time with both forms spelled out, so any C++20 compiler builds it
# and no compiler option names a code page.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Compiles the readable texts files given into TARGET in place of themselves.
# A readable file that is also among the target's sources stays there for
# editors but is not compiled.
function(wave_texts target)
  foreach(readable IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH readable BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET readable PARENT_PATH folder)
    cmake_path(GET readable FILENAME name)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/shift_jis/${target}/${name})
    add_custom_command(OUTPUT ${generated}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/shift_jis_texts.py ${readable} ${generated}
      DEPENDS ${readable} ${PROJECT_SOURCE_DIR}/cmake/shift_jis_texts.py
      COMMENT "Spelling out the Shift_JIS texts of ${name} for ${target}"
      VERBATIM)
    set_source_files_properties(${readable} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${generated})
    # The copy includes its headers from the readable file's folder.
    target_include_directories(${target} PRIVATE ${folder})
    set_property(TARGET ${target} APPEND PROPERTY WAVE_READABLE_TEXTS ${readable})
  endforeach()
endfunction()
