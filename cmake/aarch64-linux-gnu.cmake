# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), the programs it builds run by qemu-user: CTest and
# GoogleTest's test discovery both go through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TEMBRIC_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TEMBRIC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TEMBRIC_CROSS_TRIPLE}-g++)

# The target's libraries (libc, libstdc++) live here; qemu's -L points its
# dynamic loader at them.
set(TEMBRIC_CROSS_SYSROOT /usr/${TEMBRIC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${TEMBRIC_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TEMBRIC_CROSS_SYSROOT})
