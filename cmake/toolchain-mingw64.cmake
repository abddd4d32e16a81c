# Cross-building for 64-bit Windows with MinGW-w64 (the posix thread model),
# and running the built programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: the C++ and thread run-times linked in, so that
# only the system's own DLLs are needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs run under Wine through tools/wine-run, with Wine's state (its
# prefix) kept in the build tree.
get_filename_component(TM_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TM_WINE_RUN} ${CMAKE_BINARY_DIR}/wine)
