# Cross-building for Linux on 64-bit ARM with Debian's cross compiler, and
# running the built programs under QEMU's user-mode emulation with the
# target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TM_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TM_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TM_AARCH64_TRIPLE}-g++)

# Where Debian's cross packages put the target's headers and libraries.
set(TM_AARCH64_ROOT /usr/${TM_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${TM_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The statically linked emulator first: a dynamically linked one would itself
# take the LD_PRELOAD that some tests give the programs they start, and say so
# on standard error.
find_program(TM_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TM_QEMU_AARCH64} -L ${TM_AARCH64_ROOT})
