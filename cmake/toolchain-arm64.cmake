# 64-bit ARM set (Debian arm64): tools/setup.sh arm64, tree build-arm64/.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TV_TARGET_TRIPLET aarch64-linux-gnu)
set(TV_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
