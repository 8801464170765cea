# The Windows console build: FMTMEND.EXE, SLICEPCM.EXE and PLAYSPAN.EXE, their
# tests run under wine, and the zip for Windows users.

# Everything built here runs under wine, in a prefix of the build folder's
# own, with wine's diagnostics off.
set(WAVE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${WAVE_WINE_PREFIX} WINEDEBUG=-all ${WAVE_WINE})
get_filename_component(wave_wine_dir ${WAVE_WINE} DIRECTORY)
find_program(WAVE_WINESERVER NAMES wineserver HINTS ${wave_wine_dir} /usr/lib/wine REQUIRED)

# The Windows build's wave_program (the root CMakeLists.txt has the Linux
# one): the program is built under its upper-case name, as a Windows user
# types it.
function(wave_program target upper)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${upper} SUFFIX .EXE)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  set_property(GLOBAL APPEND PROPERTY wave_windows_programs ${target})
endfunction()

# The zip: the three programs (without their debugging symbols), README.md, and the manual pages rendered to
# UTF-8 plain text, all in one folder.
set(wave_zip_dir ${CMAKE_BINARY_DIR}/zip/wavesuite)
set(wave_zip ${CMAKE_BINARY_DIR}/wavesuite-windows.zip)
find_program(WAVE_GROFF groff)
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wave_zip_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fmtmend> $<TARGET_FILE:slicepcm> $<TARGET_FILE:playspan>
          ${CMAKE_SOURCE_DIR}/README.md ${wave_zip_dir}
  COMMAND ${CMAKE_STRIP} ${wave_zip_dir}/FMTMEND.EXE ${wave_zip_dir}/SLICEPCM.EXE ${wave_zip_dir}/PLAYSPAN.EXE
  COMMAND ${CMAKE_COMMAND} -DGROFF=${WAVE_GROFF} -DSOURCE=${CMAKE_SOURCE_DIR}/man -DDESTINATION=${wave_zip_dir}
          -P ${CMAKE_SOURCE_DIR}/cmake/render_manual_pages.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${wave_zip} --format=zip wavesuite
  DEPENDS fmtmend slicepcm playspan
  COMMENT "Packing ${wave_zip}"
  VERBATIM)
