# Cross build for 64-bit Windows on a Debian machine with MinGW-w64
# (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model of the compiler is the one whose runtime supports
# the whole C++ standard library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STUDENTS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STUDENTS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STUDENTS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STUDENTS_MINGW_TRIPLE}-windres)

# Libraries and headers come from the Windows sysroot and from the prefixes
# of CMAKE_PREFIX_PATH (the static libraries .ci/prerequisites windows-xlsx
# builds); build tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${STUDENTS_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows sysroot's .pc files and those of the prefixes
# (FindPkgConfig adds CMAKE_PREFIX_PATH), never the build machine's own: a
# Linux library must not stand in for a missing Windows one.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${STUDENTS_MINGW_TRIPLE}/lib/pkgconfig)
