# Shared part of the two toolchain files; KESTROVA_TRIPLET names the target.
set(CMAKE_C_COMPILER   ${KESTROVA_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTROVA_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${KESTROVA_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTROVA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A Windows machine has no mingw runtime DLLs: everything we ship or run
# links the compiler's runtime in.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
