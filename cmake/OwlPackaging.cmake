# Install layout and packages: the three programs side by side in bin (each finds owlcmd beside
# itself) with owldemo, a manual page for each, the licence; cpack makes a Debian package and a
# tar archive. On Windows: a zip of the four programs with the README for Windows users.
set(CPACK_PACKAGE_NAME owl-night-missions)
set(CPACK_STRIP_FILES ON)  # the debugging symbols stay in the build

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  install(TARGETS owlpatch owlsave owlcmd owldemo RUNTIME DESTINATION .)
  # Windows' own line ends, so that Notepad of any age shows its lines.
  configure_file(${CMAKE_SOURCE_DIR}/cmake/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# The date of the release this tree makes, for the Debian changelog. The package is native
# (its packaging is this tree's own, version ${PROJECT_VERSION} with no Debian revision), so its
# Debian changelog has the native name, changelog.gz.
set(OWL_RELEASE_DATE "Fri, 25 Dec 2026 00:00:00 +0000")
# No mail address of the project's own yet, and none is invented: lintian names the missing
# address (the test command allows only those tags).
set(CPACK_PACKAGE_CONTACT "The owl night-missions developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

# The files of a Debian package that the build makes: the changelog, the copyright file in the
# machine-readable format from LICENSE, the manual pages (their version the project's) compressed.
# gzip -n keeps no name or time in the archives, so the same tree makes the same bytes.
set(owl_debian ${CMAKE_BINARY_DIR}/debian)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE owl_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" owl_copyright_line "${owl_license}")
set(OWL_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${owl_license}" "Permission" owl_terms_start)
if(NOT OWL_COPYRIGHT OR owl_terms_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no copyright line or no terms for the copyright file")
endif()
string(SUBSTRING "${owl_license}" ${owl_terms_start} -1 owl_terms)
string(STRIP "${owl_terms}" owl_terms)
string(REGEX REPLACE "\n\n" "\n.\n" owl_terms "${owl_terms}")
string(REGEX REPLACE "\n" "\n " owl_terms "${owl_terms}")
set(OWL_LICENSE_TEXT " ${owl_terms}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${owl_debian}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${owl_debian}/changelog @ONLY)

set(owl_pages owlpatch.1 owlsave.1 owlcmd.1 owldemo.1)
foreach(page ${owl_pages})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${owl_debian}/man/${page} @ONLY)
endforeach()
set(owl_compressed)
foreach(page ${owl_pages} changelog)
  if(page STREQUAL "changelog")
    set(source ${owl_debian}/${page})
  else()
    set(source ${owl_debian}/man/${page})
  endif()
  set(copy ${owl_debian}/gz/${page})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${source}
                     COMMENT "Compressing ${page}")
  list(APPEND owl_compressed ${copy}.gz)
endforeach()
add_custom_target(owl_package_files ALL DEPENDS ${owl_compressed})

install(TARGETS owlpatch owlsave owlcmd owldemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version notes (.comment) are no part of a program: removed from the installed
# copies, the build's own keep them.
if(CMAKE_OBJCOPY)
  foreach(program owlpatch owlsave owlcmd owldemo)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                   COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()
install(FILES ${owl_debian}/gz/owlpatch.1.gz ${owl_debian}/gz/owlsave.1.gz
              ${owl_debian}/gz/owlcmd.1.gz ${owl_debian}/gz/owldemo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(owl_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md
              ${owl_debian}/copyright ${owl_debian}/gz/changelog.gz
        DESTINATION ${owl_doc})

# Undoes `cmake --install` of this build folder: cmake --build build --target uninstall.
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
                          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
                  COMMENT "Removing the files that cmake --install put in place")

set(CPACK_PACKAGE_VENDOR "The owl night-missions developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console utilities that add night missions to VYR")
set(CPACK_PACKAGE_DESCRIPTION
    "owlpatch makes a working copy of the game's executable patched for night
missions; owlsave adds the night block to a career file after a backup of it.
Both run in the game's folder, in a terminal or with their input from a pipe,
and start the command interpreter owlcmd, installed beside them, for their
copies. owldemo makes a folder of synthetic files to try them without the game.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_tools.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The runtime dependencies (the C library, the terminfo library) come from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
