# Opens every generated picture with ImageMagick's identify: other programs
# must read the files as 320 x 200 pictures too.
# Run as: cmake -DIDENTIFY=... -DDATA_DIR=... -DNAMES=a.pcx,b.pcx -P check_identify.cmake
string(REPLACE "," ";" names "${NAMES}")
foreach(name IN LISTS names)
  execute_process(COMMAND ${IDENTIFY} -format "%w x %h" ${DATA_DIR}/${name}
                  OUTPUT_VARIABLE size ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT size STREQUAL "320 x 200")
    message(SEND_ERROR "${name}: identify says '${size}' (${result}) ${errors}")
  endif()
endforeach()
