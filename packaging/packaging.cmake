# Installing and packaging.
#
# `cmake --install` puts the programs, their manual pages (gzipped) and the
# README, copyright and changelog under any prefix: bin/, share/man/man1/ and
# share/doc/quorvantil/ on POSIX, as a Debian package lays them out; all in
# one folder in the Windows cross build, which is how a Windows user keeps it.
# CPack packs the same install rules: the native build makes
# quorvantil_<version>_<arch>.deb (cpack -G DEB), the cross build
# quorvantil-<version>-win32.zip (cpack -G ZIP).  The version is the one of
# the project() line.
include(GNUInstallDirs)

set(QUORVANTIL_MAINTAINER
  "The quorvantil developers <maintainers@users.noreply.c-seed-8918abaa.example>"
  CACHE STRING "Maintainer of the packages and of the changelog: NAME <ADDRESS>")

# The programs each platform ships.  quorvantil-sim needs pseudo-terminals, so
# it is POSIX only.  A name here that is no target stops the configure.
if(WIN32)
  set(quorvantil_installed_programs
    quorvantil
    quorvantil-check
    quorvantil-cli
    quorvantil-web
  )
else()
  set(quorvantil_installed_programs
    quorvantil
    quorvantil-check
    quorvantil-sim
    quorvantil-cli
    quorvantil-web
  )
endif()

# The documents the README links to, beside it in the package, in the tree
# the source has them in, so that the links between them still lead
# somewhere: docs/ whole, the simulator's README, the examples.
file(GLOB quorvantil_docs RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/docs/*)
set(quorvantil_documents README.md ${quorvantil_docs} sim/README.md examples/box-backup.sh)
list(SORT quorvantil_documents)

# Writes the document SOURCE (relative to the source tree) to OUT.  In a
# Markdown file the links to what the package leaves out are made right:
# HACKING.md is for building from the source and is named, not linked;
# LICENSE becomes LICENSE_LINK, relative to the README.  With CRLF its
# lines end as Notepad expects.  Scripts and pictures are copied as they are.
function(quorvantil_document source out license_link crlf)
  get_filename_component(extension ${source} LAST_EXT)
  if(NOT extension STREQUAL ".md")
    configure_file(${PROJECT_SOURCE_DIR}/${source} ${out} COPYONLY)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REGEX REPLACE "\\[([^]]*)\\]\\((\\.\\./)*HACKING\\.md(#[^)]*)?\\)"
    "\\1 in the source" text "${text}")
  string(REPLACE "](LICENSE)" "](${license_link})" text "${text}")
  if(crlf)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${out}.new "${text}")
  # Rewritten only when it changed, so that a configure does not remake it.
  configure_file(${out}.new ${out} COPYONLY)
endfunction()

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
  # The same documents as the .deb's, in doc\, as text with CR LF.
  foreach(document ${quorvantil_documents})
    get_filename_component(folder ${document} DIRECTORY)
    quorvantil_document(${document} ${windows_files_dir}/doc/${document} ../LICENSE.txt ON)
    install(FILES ${windows_files_dir}/doc/${document} DESTINATION doc/${folder})
  endforeach()
else()
  install(TARGETS ${quorvantil_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The license as Debian keeps it, in the machine-readable copyright format,
  # and a changelog, which every Debian package carries.
  string(TIMESTAMP quorvantil_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(doc_dir ${PROJECT_BINARY_DIR}/doc)
  configure_file(packaging/changelog.in ${doc_dir}/changelog @ONLY)
  configure_file(packaging/copyright ${doc_dir}/copyright COPYONLY)
  install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(document ${quorvantil_documents})
    get_filename_component(folder ${document} DIRECTORY)
    quorvantil_document(${document} ${doc_dir}/${document} copyright OFF)
    install(FILES ${doc_dir}/${document} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder})
  endforeach()

  # Manual pages.  The console's, quorvantil-cli's, quorvantil-check's and
  # quorvantil-web's are
  # written by hand, for their commands, line formats and examples;
  # quorvantil-sim's is made by help2man from --help and --version of the
  # program just built.  Without help2man the build still works, without
  # that page (only the packages need it); test.sh and a release build ask
  # for it with ON.
  find_program(QUORVANTIL_HELP2MAN help2man)
  if(QUORVANTIL_HELP2MAN)
    set(man_default ON)
  else()
    set(man_default OFF)
  endif()
  option(QUORVANTIL_MAN "Generate the simulator's manual page (needs help2man)"
    ${man_default})
  if(QUORVANTIL_MAN AND NOT QUORVANTIL_HELP2MAN)
    message(FATAL_ERROR "QUORVANTIL_MAN is ON but help2man was not found "
      "(Debian: apt-get install help2man)")
  elseif(NOT QUORVANTIL_MAN)
    message(STATUS "help2man not found (Debian: apt-get install help2man): the programs build, "
      "but quorvantil-sim's manual page, which the .deb needs, is not made; configure with "
      "-DQUORVANTIL_MAN=ON once it is there")
  endif()

  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(quorvantil_man_pages "")
  foreach(program quorvantil quorvantil-cli quorvantil-check quorvantil-web)
    configure_file(man/${program}.1 ${man_dir}/${program}.1 @ONLY)
    list(APPEND quorvantil_man_pages ${man_dir}/${program}.1)
  endforeach()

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
  quorvantil_man_page(quorvantil-sim "a virtual Game Boy cartridge reader on a pseudo-terminal")

  # Pages and changelog go out gzipped, as Debian requires; -n keeps the
  # name and time out, so that the same sources give the same bytes.
  find_program(QUORVANTIL_GZIP gzip REQUIRED)
  set(gzipped "")
  foreach(file ${quorvantil_man_pages} ${doc_dir}/changelog)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${QUORVANTIL_GZIP} -9nkf ${file}
      DEPENDS ${file}
      COMMENT "Compressing ${file}"
      VERBATIM)
    list(APPEND gzipped ${file}.gz)
  endforeach()
  list(TRANSFORM quorvantil_man_pages APPEND .gz)
  add_custom_target(quorvantil_man_pages ALL DEPENDS ${gzipped})
  install(FILES ${quorvantil_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME quorvantil)
set(CPACK_PACKAGE_VENDOR "The quorvantil developers")
set(CPACK_PACKAGE_CONTACT "${QUORVANTIL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANTIL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "drives a Game Boy cartridge reader on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
  "quorvantil shows a Game Boy cartridge's header, dumps its ROM and save RAM
to files and writes a save back, through a cartridge reader on a serial port.
quorvantil-cli does the same from scripts and for backups, with checks,
repeated dumps and a backup before every write; quorvantil-check checks the
dumps against their headers and DAT files; quorvantil-web serves the reader
to a browser on this machine; quorvantil-sim plays a reader on a
pseudo-terminal, for trying the others without one.")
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
  # Depends from the libraries the programs link dynamically (dpkg-shlibdeps,
  # looked for when cpack runs: see cpack_project.cmake).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
endif()
include(CPack)
