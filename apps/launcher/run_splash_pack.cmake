# Runs splash-pack for the cross build: `cmake -DEMULATOR=... -DTOOL=... -DOUT=... -P`.
# Under Wine it uses the caller's prefix when one is set (scripts/test-windows.sh brings a
# private one) and otherwise a prefix of the build folder's own, never the user's ~/.wine.
if(EMULATOR MATCHES "wine" AND NOT DEFINED ENV{WINEPREFIX})
  set(ENV{WINEPREFIX} "${PREFIX}")
  set(ENV{WINEDEBUG} "-all")
endif()
execute_process(COMMAND ${EMULATOR} ${TOOL} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "splash-pack failed (${status})")
endif()
