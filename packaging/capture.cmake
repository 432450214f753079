# Captures one frame of a program, headless, for its desktop icon:
#   cmake -DPROGRAM=exe -DDATA=dir -DSCRIPT=keys -DFRAME=N -DOUT=dir -P capture.cmake
# The program's console output is kept out of the build's; a run that fails
# or leaves no capture fails the build with what the program said.
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${PROGRAM} --headless --data=${DATA} --script=${SCRIPT}
          --frames=${FRAME} --capture=${FRAME} --capture-dir=${OUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output
  INPUT_FILE /dev/null)
string(LENGTH "${FRAME}" digits)
math(EXPR zeros "6 - ${digits}")
string(REPEAT "0" ${zeros} pad)
set(frame ${OUT}/frame-${pad}${FRAME}.png)
if(NOT status EQUAL 0 OR NOT EXISTS ${frame})
  message(FATAL_ERROR "${PROGRAM} did not capture frame ${FRAME} (status ${status}):\n${output}")
endif()
