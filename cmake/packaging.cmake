# Installing and packaging.
#
# `cmake --install` puts the programs, their manual pages and the README under
# any prefix: bin/, share/man/man1/ and share/doc/quorvantil/ on POSIX; all in
# one folder in the Windows cross build, which is how a Windows user keeps it.
# CPack packs the same install rules: the native build makes
# quorvantil_<version>_<arch>.deb (cpack -G DEB), the cross build
# quorvantil-<version>-win32.zip (cpack -G ZIP).  The version is the one of
# the project() line.
include(GNUInstallDirs)

# The programs each platform ships.  quorvantil-sim needs pseudo-terminals, so
# it is POSIX only.  A name here that is no target stops the configure.
if(WIN32)
  set(quorvantil_installed_programs
    quorvantil
    quorvantil-check
    # quorvantil-cli: its line goes here once cli/ is built.
  )
else()
  set(quorvantil_installed_programs
    quorvantil
    quorvantil-check
    quorvantil-sim
    # quorvantil-cli: its line goes here once cli/ is built.
  )
endif()

if(WIN32)
  install(TARGETS ${quorvantil_installed_programs} RUNTIME DESTINATION .)
  # What a Windows user opens first, with the line ends Notepad expects, and
  # a config.ini for COM1 to edit.
  set(windows_files_dir ${PROJECT_BINARY_DIR}/windows-files)
  configure_file(packaging/README-windows.txt ${windows_files_dir}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${windows_files_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  file(WRITE ${windows_files_dir}/config.ini "0\r\n")
  install(FILES
    ${windows_files_dir}/README.txt
    ${windows_files_dir}/config.ini
    ${windows_files_dir}/LICENSE.txt
    DESTINATION .)
else()
  install(TARGETS ${quorvantil_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Manual pages.  The console takes no options, so its page is written by
  # hand; the others are made by help2man from --help and --version of the
  # program just built.  Without help2man the build still works, without
  # those pages; test.sh and a release build ask for them with ON.
  find_program(QUORVANTIL_HELP2MAN help2man)
  if(QUORVANTIL_HELP2MAN)
    set(man_default ON)
  else()
    set(man_default OFF)
  endif()
  option(QUORVANTIL_MAN "Generate the manual pages of the programs with options (needs help2man)"
    ${man_default})
  if(QUORVANTIL_MAN AND NOT QUORVANTIL_HELP2MAN)
    message(FATAL_ERROR "QUORVANTIL_MAN is ON but help2man was not found "
      "(Debian: apt-get install help2man)")
  elseif(NOT QUORVANTIL_MAN)
    message(WARNING "help2man not found (Debian: apt-get install help2man): only the console's "
      "manual page is built and installed; configure with -DQUORVANTIL_MAN=ON once it is there")
  endif()

  set(man_dir ${PROJECT_BINARY_DIR}/man)
  configure_file(man/quorvantil.1 ${man_dir}/quorvantil.1 @ONLY)
  set(quorvantil_man_pages ${man_dir}/quorvantil.1)

  # Page man/PROGRAM.1 from the built PROGRAM; `summary` is its NAME line.
  function(quorvantil_man_page program summary)
    if(NOT QUORVANTIL_MAN)
      return()
    endif()
    set(page ${man_dir}/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${QUORVANTIL_HELP2MAN} --no-info --section=1 --name=${summary}
              --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    set(quorvantil_man_pages ${quorvantil_man_pages} ${page} PARENT_SCOPE)
  endfunction()
  quorvantil_man_page(quorvantil-check "check Game Boy cartridge dumps")
  quorvantil_man_page(quorvantil-sim "a virtual Game Boy cartridge reader on a pseudo-terminal")
  # quorvantil-cli: its quorvantil_man_page line goes here once cli/ is built.

  add_custom_target(quorvantil_man_pages ALL DEPENDS ${quorvantil_man_pages})
  install(FILES ${quorvantil_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME quorvantil)
set(CPACK_PACKAGE_VENDOR "The quorvantil developers")
set(CPACK_PACKAGE_CONTACT "The quorvantil developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "drives a Game Boy cartridge reader on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
  "quorvantil shows a Game Boy cartridge's header, dumps its ROM and save RAM
to files and writes a save back, through a cartridge reader on a serial port.
quorvantil-check checks the dumps; quorvantil-sim plays a reader on a
pseudo-terminal.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorvantil-${PROJECT_VERSION}-win32)
  # The files at the top of the zip: unpacked, it is the folder to work in.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends from the libraries the programs link dynamically (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
