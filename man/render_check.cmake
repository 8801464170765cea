# Renders one manual page the way man(1) does for a UTF-8 terminal, with every
# groff warning enabled, and fails when groff says anything at all.
#   cmake -DPAGE=path/to/page.1 -P render_check.cmake
if(NOT PAGE)
  message(FATAL_ERROR "PAGE is not set")
endif()
find_program(GROFF groff)
if(NOT GROFF)
  message("groff is not installed: ${PAGE} not rendered (apt-get install groff-base)")
  return()
endif()
# -k lets preconv read the page as UTF-8 from its coding line, whatever the
# locale of the test run. The page's Windows text (-rW1, the one in the
# Windows zip) is rendered too.
foreach(register -rW0 -rW1)
  execute_process(
    COMMAND ${GROFF} -k -man -Tutf8 -ww -z ${register} ${PAGE}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT "${warnings}${output}" STREQUAL "")
    message(FATAL_ERROR "groff ${register} on ${PAGE} (exit ${status}):\n${warnings}${output}")
  endif()
endforeach()
message("${PAGE}: rendered without warnings, for Linux and for Windows")
