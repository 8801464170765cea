# Starts the wine server of the prefix PREFIX for the whole test run: one that
# stays until end_wine_server.cmake ends it. A server still there from the
# build (which lists the tests under wine) would end by itself once idle, so
# it is ended first.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -k
  RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -w
  RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
# The server leaves itself running in the background: its output goes to
# /dev/null, so that no pipe of ours is held open by it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} --persistent
  RESULT_VARIABLE started OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
if(NOT started EQUAL 0)
  message(FATAL_ERROR "the wine server of ${PREFIX} did not start (${started})")
endif()
