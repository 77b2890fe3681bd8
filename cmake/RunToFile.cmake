# cmake -DPROGRAM=... -DARG=... -DOUTPUT=... -P RunToFile.cmake
# Writes what a built program prints for one argument to a file, failing the build when the
# program fails, so a broken generator never leaves an empty manual page behind.
execute_process(COMMAND ${PROGRAM} ${ARG} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} ${ARG} failed: ${rc}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
