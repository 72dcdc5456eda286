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

# Libraries and headers come from the Windows sysroot only; build tools from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${STUDENTS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
