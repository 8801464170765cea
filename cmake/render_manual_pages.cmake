# Renders each manual page of SOURCE to UTF-8 plain text in DESTINATION, as
# FMTMEND.TXT and so on: no escape sequences, no overstriking, no hyphenation.
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to render the manual pages")
endif()
foreach(page fmtmend slicepcm playspan)
  string(TOUPPER ${page} upper)
  execute_process(COMMAND ${GROFF} -Tutf8 -man -rHY=0 -P-cbou ${SOURCE}/${page}.1
    OUTPUT_FILE ${DESTINATION}/${upper}.TXT
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "groff failed on ${page}.1")
  endif()
endforeach()
