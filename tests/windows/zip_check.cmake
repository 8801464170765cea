# Packs the zip for Windows users into WORK, exactly as the windows_zip target
# does, unpacks it into a folder of its own and looks at what a Windows user
# gets: the file list, and every text in UTF-8 with its byte order mark, with
# CR LF line ends only and none of the Linux build's words.
#   cmake <the pack arguments> -DWORK=... -P zip_check.cmake
if(NOT GROFF)
  message("groff is not installed: the zip is not packed (apt-get install groff-base)")
  return()
endif()
set(zip ${WORK}/wavesuite-windows.zip)
set(unpacked ${WORK}/unpacked)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -DFMTMEND=${FMTMEND} -DSLICEPCM=${SLICEPCM} -DPLAYSPAN=${PLAYSPAN}
    -DSTRIP=${STRIP} -DGROFF=${GROFF} -DSOURCE_DIR=${SOURCE_DIR} -DZIP=${zip}
    -P ${SOURCE_DIR}/cmake/pack_windows_zip.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the zip failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unpacking ${zip} failed")
endif()

set(faults "")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${unpacked} ${unpacked}/*)
list(SORT files)
set(expected wavesuite/FMTMEND.EXE wavesuite/FMTMEND.TXT wavesuite/PLAYSPAN.EXE wavesuite/PLAYSPAN.TXT
    wavesuite/README.TXT wavesuite/SLICEPCM.EXE wavesuite/SLICEPCM.TXT)
if(NOT files STREQUAL expected)
  string(APPEND faults "the zip holds ${files}, not ${expected}\n")
endif()

foreach(program FMTMEND SLICEPCM PLAYSPAN)
  set(exe ${unpacked}/wavesuite/${program}.EXE)
  if(EXISTS ${exe})
    file(READ ${exe} head LIMIT 2 HEX)
    if(NOT head STREQUAL "4d5a")
      string(APPEND faults "${program}.EXE is not a Windows program\n")
    endif()
  endif()
endforeach()

# Words that speak of Linux only: the locale and its variables, iconv,
# signals, /proc and /dev, symbolic links made by ln, permission bits,
# terminals and shell prompts.
set(linux_words "iconv|LC_ALL|LC_CTYPE|LANG|locale|SIG[A-Z]+|[Ss]ignal|/proc|/dev/|ln -s|permission bit|FIFO|sticky|pidns|[Tt]erminal whose|UTF-8 terminal|printf|\n +\\$ ")
foreach(text FMTMEND SLICEPCM PLAYSPAN README)
  set(file ${unpacked}/wavesuite/${text}.TXT)
  if(NOT EXISTS ${file})
    continue()
  endif()
  file(READ ${file} mark LIMIT 3 HEX)
  if(NOT mark STREQUAL "efbbbf")
    string(APPEND faults "${text}.TXT does not begin with the UTF-8 byte order mark\n")
  endif()
  # file(READ) as text drops every CR, so the line ends are looked at byte by
  # byte, each byte as two hexadecimal digits and a blank.
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  if(length LESS 800)
    string(APPEND faults "${text}.TXT holds only ${length} / 2 bytes\n")
  endif()
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  string(REPLACE "0d 0a " "" bare "${bytes}")
  if(bare MATCHES "(^| )0a ")
    string(APPEND faults "${text}.TXT has a line ending in LF alone\n")
  endif()
  if(bare MATCHES "(^| )0d ")
    string(APPEND faults "${text}.TXT has a CR that ends no line\n")
  endif()
  if(NOT bytes MATCHES "0d 0a $")
    string(APPEND faults "${text}.TXT does not end with a line end\n")
  endif()
  file(READ ${file} content)
  if(content MATCHES "${linux_words}")
    string(APPEND faults "${text}.TXT speaks of Linux: \"${CMAKE_MATCH_0}\"\n")
  endif()
  # The pages are read as UTF-8: the Japanese texts must come through whole.
  if(NOT text STREQUAL README AND NOT content MATCHES "エラーが発生しました")
    string(APPEND faults "${text}.TXT lacks its Japanese texts\n")
  endif()
  # Lines holding Japanese are set ragged right: a justified one takes its
  # stretch in runs of blanks between the words. Past a line's first word
  # (a list's tag, padded to the text), two blanks follow only a sentence's
  # end, and more never, but in the pages' own examples, which stand in the
  # page's source as they are rendered.
  if(NOT text STREQUAL README)
    string(TOLOWER ${text} page)
    file(READ ${SOURCE_DIR}/man/${page}.1 page_source)
    string(REPLACE "\r" "" rest_of_text "${content}")
    while(NOT rest_of_text STREQUAL "")
      string(FIND "${rest_of_text}" "\n" line_end)
      if(line_end LESS 0)
        set(line "${rest_of_text}")
        set(rest_of_text "")
      else()
        string(SUBSTRING "${rest_of_text}" 0 ${line_end} line)
        math(EXPR next "${line_end} + 1")
        string(SUBSTRING "${rest_of_text}" ${next} -1 rest_of_text)
      endif()
      if(NOT line MATCHES "[^ -~]")
        continue()
      endif()
      string(REGEX REPLACE "^ +" "" stripped "${line}")
      string(REGEX REPLACE "^[^ ]+ +" "" words "${stripped}")
      if(words MATCHES " {3,}[^ ]" OR words MATCHES "[^.?!)\"' ]  [^ ]")
        string(FIND "${page_source}" "${stripped}" in_source)
        if(in_source LESS 0)
          string(APPEND faults "${text}.TXT has a justified line: \"${line}\"\n")
        endif()
      endif()
    endwhile()
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "${faults}")
endif()
message("${zip}: ${files}")
