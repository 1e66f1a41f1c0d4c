# The Windows side of the build. With cmake/mingw-w64.cmake as the toolchain it builds the
# Windows host's pieces, their tests (run under wine by ctest) and the Windows test programs;
# in a native build it adds the host-independent pieces to the services and, where mingw-w64
# and wine are installed, cross-builds the Windows console probe for the pty tests.

set(OWL_WINDOWS_PIECES ${CMAKE_SOURCE_DIR}/services/host/windows/command_line.cpp
                       ${CMAKE_SOURCE_DIR}/services/host/windows/console_cell.cpp
                       ${CMAKE_SOURCE_DIR}/services/host/windows/device_names.cpp
                       ${CMAKE_SOURCE_DIR}/services/host/windows/host_errors.cpp
                       ${CMAKE_SOURCE_DIR}/services/host/windows/key_event.cpp)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  cmake_language(DEFER CALL target_sources owlservices PRIVATE ${OWL_WINDOWS_PIECES})

  option(OWL_WINE_TESTS "Run the Windows programs under wine beside these (needs mingw-w64, wine)" ON)
  find_program(OWL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  find_program(OWL_WINE wine)
  if(OWL_MINGW_CXX AND OWL_WINE AND OWL_TESTS AND OWL_WINE_TESTS)
    # The Windows programs of the pty tests come from a cross build of this same tree.
    include(ExternalProject)
    set(OWL_WINDOWS_BUILD ${CMAKE_BINARY_DIR}/windows)
    ExternalProject_Add(owl_windows_probes
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${OWL_WINDOWS_BUILD}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS --toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
                 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 # The same flags as the Windows build of the test command, so it reuses these.
                 -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${OWL_WINDOWS_BUILD} --target owl_wine_prefix
                    windows_console_probe windows_console_host_probe windows_gated_owlcmd
                    windows_exit_probe windows_hold_file owlpatch owlsave owlcmd
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      EXCLUDE_FROM_ALL ON)
    # Run at the end, when the tests are known: a build without them has none to wire.
    function(owl_wire_windows_probes)
      foreach(test windows_console_test windows_programs_test)
        if(TARGET ${test})
          add_dependencies(${test} owl_windows_probes)
          target_compile_definitions(${test} PRIVATE OWL_WINDOWS_BUILD="${OWL_WINDOWS_BUILD}"
                                                     OWL_WINE="${OWL_WINE}")
        endif()
      endforeach()
    endfunction()
    cmake_language(DEFER CALL owl_wire_windows_probes)
  endif()
  return()
endif()

# Until the programs have a Windows host, the native suite and benchmarks stay on Linux.
set(OWL_TESTS OFF)
set(OWL_BENCH OFF)

# The wine prefix of this build, made once: its first start takes several seconds.
add_custom_command(
  OUTPUT ${OWL_WINE_PREFIX}/system.reg
  COMMAND env WINEDEBUG=-all WINEPREFIX=${OWL_WINE_PREFIX} ${OWL_WINE} wineboot -i
  COMMAND env WINEPREFIX=${OWL_WINE_PREFIX} wineserver -w
  COMMENT "Making the wine prefix of this build")
add_custom_target(owl_wine_prefix DEPENDS ${OWL_WINE_PREFIX}/system.reg)

# The Windows host joins the services library (CMakeLists.txt) in place of the POSIX one;
# the Windows test programs and tests link the whole library.
file(GLOB OWL_WINDOWS_HOST CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/services/host/windows/*.cpp)
cmake_language(DEFER CALL target_sources owlservices PRIVATE ${OWL_WINDOWS_HOST})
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
set(owl_wine env WINEDEBUG=-all WINEPREFIX=${OWL_WINE_PREFIX})
add_test(NAME wine_session_start
         COMMAND sh -c "${owl_wine} wineserver -p60 </dev/null >/dev/null 2>&1 && \
${owl_wine} ${OWL_WINE} cmd /c exit </dev/null >/dev/null 2>&1")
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

# Every other target needs the POSIX host: left out of this build's "all".
function(owl_leave_out_posix_targets)
  get_directory_property(all_targets BUILDSYSTEM_TARGETS)
  foreach(target ${all_targets})
    if(NOT target IN_LIST owl_windows_targets)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL owl_leave_out_posix_targets)
