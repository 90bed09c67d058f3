# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread
# model, so std::thread works), linked statically so the programs need no
# mingw DLLs, and runs the programs and tests through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLMAR_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${QUILLMAR_MINGW_TRIPLET}-gcc-posix ${QUILLMAR_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUILLMAR_MINGW_TRIPLET}-g++-posix ${QUILLMAR_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUILLMAR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUILLMAR_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(QUILLMAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMAR_WINE})
endif()
