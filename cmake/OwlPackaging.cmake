# Install layout and packages: the three programs side by side in bin (each finds owlcmd beside
# itself), a manual page for each, the licence; cpack makes a Debian package and a tar archive.
# On Windows: a zip of the three programs with the README for Windows users.
set(CPACK_PACKAGE_NAME owl-night-missions)
set(CPACK_STRIP_FILES ON)  # the debugging symbols stay in the build

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  install(TARGETS owlpatch owlsave owlcmd RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/README-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS owlpatch owlsave owlcmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/owlpatch.1 ${CMAKE_SOURCE_DIR}/man/owlsave.1
              ${CMAKE_SOURCE_DIR}/man/owlcmd.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})

set(CPACK_PACKAGE_VENDOR "The owl night-missions developers")
set(CPACK_PACKAGE_CONTACT "The owl night-missions developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Console utilities that patch the night missions' executable and convert career files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "owlpatch makes a patched working copy of the game's executable for night missions; "
       "owlsave adds the night block to a career file after making a backup of it. Both run "
       "in the game's folder, in a terminal or with their input from a pipe.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The owl night-missions developers")
# The runtime dependencies (the C library, the terminfo library) come from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
