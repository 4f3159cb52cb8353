# Shared part of the ARM toolchain files: Debian's cross compiler for
# TV_TARGET_TRIPLET, the target's libraries from Debian multiarch
# (/usr/lib/<triplet>, installed beside the host's by tools/setup.sh), and
# user-mode emulation for what runs a target program at build time (test
# discovery) and for ctest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TV_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TV_TARGET_TRIPLET})

# Multiarch keeps the target's libraries under the host's own root, so the
# search stays there; programs (python3 for the interface generator) are the
# build host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The target's dynamic loader and libraries are where multiarch puts them
# (/lib/ld-linux-*.so.*, /usr/lib/<triplet>). TV_TARGET_ROOT holds the few
# target files that cannot sit beside the host's (tools/setup.sh fills it);
# the emulator lays it over /.
set(TV_TARGET_ROOT "" CACHE PATH "Target files laid over / under emulation")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TV_TARGET_ROOT)
find_program(TV_TARGET_EMULATOR NAMES qemu-${TV_QEMU_ARCH}-static qemu-${TV_QEMU_ARCH} REQUIRED)
if(TV_TARGET_ROOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TV_TARGET_EMULATOR} -L ${TV_TARGET_ROOT})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TV_TARGET_EMULATOR})
endif()

# GCC notes on ARM that passing some aggregates changed in GCC 7.1; all of our
# code is built by one compiler, so the notes only hide real warnings.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
