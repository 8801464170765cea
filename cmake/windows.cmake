# The Windows console build: FMTMEND.EXE, SLICEPCM.EXE and PLAYSPAN.EXE, their
# tests run under wine, and the zip for Windows users.

# Everything built here runs under wine, in a prefix of the build folder's
# own, with wine's diagnostics off.
set(WAVE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${WAVE_WINE_PREFIX} WINEDEBUG=-all
  ${CMAKE_SOURCE_DIR}/cmake/run_under_wine.sh ${WAVE_WINE})
get_filename_component(wave_wine_dir ${WAVE_WINE} DIRECTORY)
find_program(WAVE_WINESERVER NAMES wineserver HINTS ${wave_wine_dir} /usr/lib/wine REQUIRED)

# The Windows build's wave_program (the root CMakeLists.txt has the Linux
# one): the program is built under its upper-case name, as a Windows user
# types it.
# Each carries the application manifest (windows/wavesuite.rc), compiled by
# windres.
enable_language(RC)
function(wave_program target upper)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${upper} SUFFIX .EXE)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/windows/wavesuite.rc)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  set_property(GLOBAL APPEND PROPERTY wave_windows_programs ${target})
endfunction()

# The zip for Windows users: the three programs, README.TXT and the manual
# pages' Windows text (cmake/pack_windows_zip.cmake). A test of
# tests/windows packs it the same way and looks inside.
find_program(WAVE_GROFF groff)
set(wave_zip ${CMAKE_BINARY_DIR}/wavesuite-windows.zip)
set(wave_zip_pack_arguments
  -DFMTMEND=$<TARGET_FILE:fmtmend> -DSLICEPCM=$<TARGET_FILE:slicepcm> -DPLAYSPAN=$<TARGET_FILE:playspan>
  -DSTRIP=${CMAKE_STRIP} -DGROFF=${WAVE_GROFF} -DSOURCE_DIR=${CMAKE_SOURCE_DIR})
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} ${wave_zip_pack_arguments} -DZIP=${wave_zip}
          -P ${CMAKE_SOURCE_DIR}/cmake/pack_windows_zip.cmake
  DEPENDS fmtmend slicepcm playspan
  COMMENT "Packing ${wave_zip}"
  VERBATIM)
