# Cross build for Windows on 32-bit x86 with Debian's g++-mingw-w64-i686-posix:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#   cmake --build build-win
# The top-level CMakeLists links the result statically, so quorvantil.exe
# needs no MinGW DLL on the target machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUORVANTIL_MINGW_TRIPLET i686-w64-mingw32)
# The POSIX thread model (winpthreads), named outright rather than through
# the system's alternative, so that std::thread and std::mutex exist for a
# program that may need Vista.  Threads cost XP: a static std::thread pulls
# in winpthreads, which imports GetTickCount64.  The console, the command
# line and the checker therefore use no std::thread or std::mutex, and
# tests/windows checks that their imports stay within XP.
set(CMAKE_C_COMPILER ${QUORVANTIL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANTIL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANTIL_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW sysroot only; programs the build
# runs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANTIL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run on the build machine against the native programs; the .exe is
# handed to them through QUORVANTIL_WIN_EXE of the native build instead.
set(BUILD_TESTING OFF CACHE BOOL "No tests in the Windows cross build")

# The programs start on Windows XP SP3 and later.  The headers then declare
# only what XP has, so a call to anything newer fails the build; such a call
# must be looked up at run time, with a fallback.
set(QUORVANTIL_WINDOWS_XP "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_C_FLAGS_INIT "${QUORVANTIL_WINDOWS_XP}")
set(CMAKE_CXX_FLAGS_INIT "${QUORVANTIL_WINDOWS_XP}")
set(CMAKE_RC_FLAGS_INIT "${QUORVANTIL_WINDOWS_XP}")
