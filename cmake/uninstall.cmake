# Removes what the last `cmake --install` of a build folder put in place, file by file, as
# listed in its install_manifest.txt; folders are left, since others may share them:
#   cmake -DMANIFEST=<build>/install_manifest.txt -P cmake/uninstall.cmake
# (the build's `uninstall` target runs it).
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest at '${MANIFEST}': nothing was installed "
                      "from this build folder (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(failed)
foreach(path IN LISTS installed)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      list(APPEND failed "${path}")
    endif()
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "uninstall: could not remove (as root, or with sudo?): ${failed}")
endif()
