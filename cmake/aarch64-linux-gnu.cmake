# Cross-compiles surfmend for 64-bit ARM Linux with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-aarch64-static, as no
# binfmt handler is registered here, with the cross toolchain's ARM
# libraries. The tool itself is static with -DSURFMEND_STATIC=ON.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SURFMEND_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(SURFMEND_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SURFMEND_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
endif()
