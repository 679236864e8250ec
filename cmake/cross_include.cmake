# Header-only libraries from Debian packages (CLI11 in /usr/include/CLI,
# RapidXML in /usr/include/rapidxml) for native and cross builds alike.
#
#   quorvantil_header_only(TARGET FOLDER PACKAGE)
#
# Natively the compiler finds /usr/include/FOLDER by itself.  The MinGW cross
# compiler must never search /usr/include, whose other headers belong to the
# host's C library, so the cross build gets a folder of its own,
# ${CMAKE_BINARY_DIR}/cross-include, holding only links to the folders asked
# for, and TARGET searches that.  A missing package stops the configure.
function(quorvantil_header_only target folder package)
  set(source /usr/include/${folder})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "${source} not found: install the Debian package ${package}")
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(links ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ${source} ${links}/${folder} SYMBOLIC)
  target_include_directories(${target} SYSTEM PRIVATE ${links})
endfunction()
