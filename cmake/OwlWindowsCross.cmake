# The Windows programs that the native pty tests run under wine, beside the Linux ones.
#
# They come from a cross build of this same tree with the mingw-w64 toolchain. A toolchain is
# chosen once per build tree, so the cross build is a tree of its own, made and built as an
# external project; its folder is the one the test command's Windows build then reuses.
function(owl_cross_build_windows_programs)
  find_program(OWL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  find_program(OWL_WINE wine)
  set(tests)
  foreach(test ${ARGN})
    if(TARGET ${test})
      list(APPEND tests ${test})
    endif()
  endforeach()
  # The tests say why they skip: the cause as this configuration found it.
  if(NOT OWL_WINE_TESTS)
    set(why "this build runs no Windows programs (OWL_WINE_TESTS is OFF)")
  elseif(NOT OWL_MINGW_CXX)
    set(why "no mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) was found")
  elseif(NOT OWL_WINE)
    set(why "no wine was found")
  endif()
  if(why)
    message(STATUS "Windows programs under wine: not built (${why})")
    foreach(test ${tests})
      target_compile_definitions(${test} PRIVATE OWL_NO_WINDOWS_BUILD="${why}")
    endforeach()
    return()
  endif()
  if(NOT tests)
    message(STATUS "Windows programs under wine: not built (no test asks for them)")
    return()
  endif()
  include(ExternalProject)
  set(build ${CMAKE_BINARY_DIR}/windows)
  # A native test build also cross-builds the Windows programs: said here, since it takes a
  # second toolchain and a build folder of its own.
  message(STATUS "Windows programs under wine: cross-built with mingw-w64 in ${build} at every "
                 "build, for the tests (-DOWL_WINE_TESTS=OFF leaves them out)")
  ExternalProject_Add(owl_windows_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${build}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS --toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               # The same flags as the Windows build of the test command, so it reuses these.
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${build} --target owl_wine_prefix
                  windows_console_probe windows_console_host_probe windows_gated_owlcmd
                  windows_exit_probe windows_hold_file windows_start_as_typed owlpatch owlsave
                  owlcmd
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    EXCLUDE_FROM_ALL ON)
  foreach(test ${tests})
    add_dependencies(${test} owl_windows_programs)
    target_compile_definitions(${test} PRIVATE OWL_WINDOWS_BUILD="${build}" OWL_WINE="${OWL_WINE}")
  endforeach()
endfunction()
