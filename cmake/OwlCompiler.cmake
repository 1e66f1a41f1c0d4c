# The compiler check, the warnings and the instrumented builds.

# The code relies on std::source_location and the C++20 string and span library: a compiler
# without them stops here, with one line, instead of with a page of errors later.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-std=c++20")
check_cxx_source_compiles(
  [=[
  #include <source_location>
  #include <span>
  #include <string_view>
  constexpr bool named(std::source_location where = std::source_location::current()) {
    return std::string_view(where.function_name()).starts_with("n") || where.line() > 0;
  }
  int main() {
    int values[2] = {1, 2};
    std::span<int> all(values);
    return named() && all.size() == 2 ? 0 : 1;
  }
  ]=]
  OWL_HAS_CXX20_LIBRARY)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT OWL_HAS_CXX20_LIBRARY)
  unset(OWL_HAS_CXX20_LIBRARY CACHE)
  message(FATAL_ERROR "GCC 12 or clang 16 or newer is needed (C++20 with std::source_location); "
                      "found ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
endif()

# Warnings are errors only where asked for (the scripts and CI pass
# CMAKE_COMPILE_WARNING_AS_ERROR=ON), never in someone else's build.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports a false overlap inside std::string's inlined copy at -O3 (fixed in GCC 13).
  add_compile_options(-Wno-restrict)
endif()

if(OWL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OWL_FUZZ)
  # libFuzzer comes with clang only; every library gets the coverage hooks and the sanitizers.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OWL_FUZZ needs clang 16 or newer: configure with CXX=clang++-16 "
                        "(found ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} at "
                        "${CMAKE_CXX_COMPILER})")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Hardening of every build made with optimisation on the POSIX host: fortified library calls,
# immediate binding and read-only relocations, position-independent programs. Each is added
# only where the build's own flags do not choose it already, so that a packager's flags
# (dpkg-buildflags) win and warnings as errors still build. Fortify needs optimisation; the
# instrumented builds (sanitizers, fuzzing) check more on their own and get none of this; a
# static program is never position independent.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" AND NOT OWL_SANITIZE AND NOT OWL_FUZZ)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" owl_type)
  set(owl_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${owl_type}}")
  if(owl_flags MATCHES "(^| )-O([1-3sz]|fast)( |$)" AND NOT owl_flags MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
  set(owl_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${owl_type}}")
  if(NOT owl_link_flags MATCHES "-z,now|-z now")
    add_link_options(LINKER:-z,relro,-z,now)
  endif()
  if(NOT OWL_STATIC)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()
