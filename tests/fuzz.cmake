# The fuzz targets, in a build configured with QUORVANTIL_FUZZ=ON (clang).
if(QUORVANTIL_FUZZ)
  add_subdirectory(fuzz)
endif()
