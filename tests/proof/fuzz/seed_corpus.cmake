# Copies the files matching PATTERN from FROM into the seed folder TO:
#   cmake -DFROM=dir -DTO=dir -DPATTERN=*.vsp -P seed_corpus.cmake
file(GLOB seeds "${FROM}/${PATTERN}")
if(NOT seeds)
  message(FATAL_ERROR "no seed files ${PATTERN} in ${FROM}")
endif()
file(MAKE_DIRECTORY "${TO}")
file(COPY ${seeds} DESTINATION "${TO}")
