# Ends the wine server of the prefix PREFIX, if one still runs.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -k
  RESULT_VARIABLE ignored ERROR_QUIET)
