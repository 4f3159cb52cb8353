# 32-bit ARM set, hard float (Debian armhf): tools/setup.sh armhf, tree
# build-armhf/. long and pointers are 32 bits here.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TV_TARGET_TRIPLET arm-linux-gnueabihf)
set(TV_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
