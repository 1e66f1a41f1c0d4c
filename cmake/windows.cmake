# The Windows build (with cmake/mingw-w64.cmake as the toolchain): besides the programs, the
# Windows test programs and tests, run under wine by ctest. The native suite needs the POSIX
# host, so it is not part of this build.

# The wine prefix of this build, made once: its first start takes several seconds.
add_custom_command(
  OUTPUT ${OWL_WINE_PREFIX}/system.reg
  COMMAND env WINEDEBUG=-all WINEPREFIX=${OWL_WINE_PREFIX} ${OWL_WINE} wineboot -i
  COMMAND env WINEPREFIX=${OWL_WINE_PREFIX} wineserver -w
  COMMENT "Making the wine prefix of this build")
add_custom_target(owl_wine_prefix DEPENDS ${OWL_WINE_PREFIX}/system.reg)

# The Windows test programs and tests link the whole library, the Windows host in it.
add_library(owlwindows INTERFACE)
target_link_libraries(owlwindows INTERFACE owlservices)
set(owl_windows_targets owl_wine_prefix owlwindows owlservices owlpatch owlpatch_parts owlsave
    owlsave_parts owlcmd owlcmd_parts)

# Small Windows programs that tests start: tests/programs/windows/<name>.cpp.
file(GLOB windows_programs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/programs/windows/*.cpp)
foreach(source ${windows_programs})
  get_filename_component(name ${source} NAME_WE)
  add_executable(windows_${name} ${source})
  target_link_libraries(windows_${name} PRIVATE owlwindows)
  list(APPEND owl_windows_targets windows_${name})
endforeach()

# GoogleTest from the sources of Debian's package, built with the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(gtest_target gtest gtest_main)
  target_compile_options(${gtest_target} PRIVATE -w)  # not our code: no warnings as errors
endforeach()

enable_testing()
include(GoogleTest)

# One wine session for the whole test run, started with no pipe of ctest's: a wine started by
# a test leaves its helper processes holding the test's output for about 3 s after it ends,
# which ctest waits out. The session ends with the run (or 60 s after its last program).
set(owl_wine env WINEDEBUG=-all WINEPREFIX=${OWL_WINE_PREFIX} LC_ALL=C.UTF-8)
# The same words in one shell line (a list in a string would hold semicolons).
list(JOIN owl_wine " " owl_wine_line)
add_test(NAME wine_session_start
         COMMAND sh -c "${owl_wine_line} wineserver -p60 </dev/null >/dev/null 2>&1 && \
${owl_wine_line} ${OWL_WINE} cmd /c exit </dev/null >/dev/null 2>&1")
add_test(NAME wine_session_end COMMAND ${owl_wine} wineserver -k)
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
# The Windows host's own tests, and the host-independent tables of the native suite (DOS names,
# the line editor, the screen model, texts, owlcmd's command line, the converter's hex value)
# run again as Windows programs.
file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows_host_test.cpp
     ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
foreach(pure dos_name line_editor screen_model text hex_value command_line)
  list(APPEND windows_tests ${CMAKE_SOURCE_DIR}/tests/${pure}_test.cpp)
endforeach()
foreach(source ${windows_tests})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE owlwindows owlsave_parts owlcmd_parts gtest_main)
  target_compile_definitions(${name} PRIVATE OWL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(${name} owl_wine_prefix ${owl_windows_targets})
  # Listed at build time (under wine, after the prefix exists) so that ctest starts no wine
  # before its first test.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine_session)
  list(APPEND owl_windows_targets ${name})
endforeach()
