# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).  The
# .deb's Depends come from dpkg-shlibdeps; without it CPack would make a
# package that names none, so the .deb stops here instead.  Configuring and
# building never need it.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW) # a program is a file that may be run
  find_program(quorvantil_dpkg_shlibdeps dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT quorvantil_dpkg_shlibdeps)
    message(FATAL_ERROR "the .deb needs dpkg-shlibdeps for its Depends "
      "(Debian: apt-get install dpkg-dev); the programs themselves build without it")
  endif()
endif()
