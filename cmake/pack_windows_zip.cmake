# Packs the zip for Windows users: ZIP holds one folder, wavesuite, with the
# three programs (stripped of their debugging symbols), README.TXT and the
# manual pages as FMTMEND.TXT, SLICEPCM.TXT and PLAYSPAN.TXT.
#   cmake -DFMTMEND=... -DSLICEPCM=... -DPLAYSPAN=... -DSTRIP=... -DGROFF=...
#         -DSOURCE_DIR=... -DZIP=.../wavesuite-windows.zip -P pack_windows_zip.cmake
# The folder is put together beside ZIP, in ZIP's name with .d appended.
#
# Every text is UTF-8 with a byte order mark and CR LF line ends. UTF-8
# rather than code page 932 because the pages hold characters that code page
# 932 lacks (the hyphen and minus groff writes, the bullet), and because a
# Windows of any other code page, Notepad included, reads UTF-8 right once it
# has the mark, where code page 932 would be garbled outside Japan.
foreach(variable FMTMEND SLICEPCM PLAYSPAN STRIP GROFF SOURCE_DIR ZIP)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Writes TEXT to FILE as Windows readers expect it: the mark, then every line
# ending in CR LF, the last one included.
string(ASCII 239 187 191 byte_order_mark)
function(write_windows_text file text)
  string(REPLACE "\r" "" text "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${file} "${byte_order_mark}${text}")
endfunction()

set(work ${ZIP}.d)
set(folder ${work}/wavesuite)
file(REMOVE_RECURSE ${work})
file(REMOVE ${ZIP})
file(MAKE_DIRECTORY ${folder})

foreach(program ${FMTMEND} ${SLICEPCM} ${PLAYSPAN})
  get_filename_component(name ${program} NAME)
  file(COPY_FILE ${program} ${folder}/${name} ONLY_IF_DIFFERENT)
  execute_process(COMMAND ${STRIP} ${folder}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${name}")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/windows/README.TXT readme)
write_windows_text(${folder}/README.TXT "${readme}")

# The pages' Windows text (register W), read as UTF-8 from their coding line
# (-k), as plain text: no escape sequences, no overstriking, no hyphenation.
foreach(page fmtmend slicepcm playspan)
  string(TOUPPER ${page} upper)
  execute_process(COMMAND ${GROFF} -k -Tutf8 -man -rW1 -rHY=0 -P-cbou ${SOURCE_DIR}/man/${page}.1
    OUTPUT_VARIABLE text
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "groff failed on ${page}.1")
  endif()
  write_windows_text(${folder}/${upper}.TXT "${text}")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip wavesuite
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing ${ZIP} failed")
endif()
