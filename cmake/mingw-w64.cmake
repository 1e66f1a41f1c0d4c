# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, GCC 12), tested under
# wine. Use: cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OWL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OWL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OWL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OWL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OWL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe runs alone on a Windows machine with nothing installed: the GCC runtime, the C++
# library and winpthread are linked in (-static takes the static winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under wine, in a prefix of this build folder so that the user's own prefix is never
# touched; the prefix is made once by the wine_prefix test fixture (cmake/windows.cmake).
find_program(OWL_WINE wine)
if(OWL_WINE)
  set(OWL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${OWL_WINE_PREFIX} ${OWL_WINE})
endif()
