# Run by cpack before each package generator. The Debian package's Depends comes from
# dpkg-shlibdeps, which needs `file` to find the programs: without either cpack would make a
# package with no dependencies at all, so the package stops here with what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)  # a tool is a file that can be run
  find_program(OWL_FILE_TOOL file)
  find_program(OWL_SHLIBDEPS_TOOL dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT OWL_FILE_TOOL OR NOT OWL_SHLIBDEPS_TOOL)
    message(FATAL_ERROR "The Debian package needs the programs file and dpkg-shlibdeps to "
                        "find its dependencies: install the packages file and dpkg-dev "
                        "(bash scripts/deps.sh package) and run cpack again.")
  endif()
endif()
