# A page's Shift_JIS form, read by preconv from its own coding line, renders
# to the same text as the page itself, Japanese messages and all.
#   cmake -DPAGE=page.1 -DSHIFT_JIS_PAGE=ja_JP.SJIS/page.1 -P shift_jis_check.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("groff is not installed: ${SHIFT_JIS_PAGE} not rendered (apt-get install groff-base)")
  return()
endif()
foreach(form PAGE SHIFT_JIS_PAGE)
  execute_process(
    COMMAND ${GROFF} -k -man -Tutf8 -P-cbou ${${form}}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE text_${form}
    ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${${form}} (exit ${status}):\n${warnings}")
  endif()
endforeach()
if(NOT text_PAGE STREQUAL text_SHIFT_JIS_PAGE)
  message(FATAL_ERROR "${SHIFT_JIS_PAGE} does not render to the text of ${PAGE}")
endif()
string(FIND "${text_SHIFT_JIS_PAGE}" "エラーが発生しました." at)
if(at LESS 0)
  message(FATAL_ERROR "${SHIFT_JIS_PAGE} lost its Japanese messages")
endif()
message("${SHIFT_JIS_PAGE}: renders as ${PAGE} does")
