# Cross-compiles surfmend.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix); the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every test executable runs through Wine, discovery included.
find_program(SURFMEND_WINE NAMES wine64 wine)
if(SURFMEND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SURFMEND_WINE})
endif()

# Every program links statically: no DLL beyond the system's, so the exe
# and the test programs run on any Windows, and under Wine, as they are.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
