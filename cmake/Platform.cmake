# The platform parts that come from Debian: RefBase, sp/wp, String8/String16.
# The target's multiarch copy: x86_64-linux-gnu on the host, the triplet of the
# toolchain file in a cross tree.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(TV_ANDROID_LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
else()
  set(TV_ANDROID_LIBDIR /usr/lib/x86_64-linux-gnu/android)
endif()
set(TV_ANDROID_INCDIR /usr/include/android)

find_library(TV_LIBUTILS NAMES utils PATHS ${TV_ANDROID_LIBDIR} NO_DEFAULT_PATH REQUIRED)

# android::utils — Debian's libutils with our include/ placed first, so that our
# utils/Mutex.h (timed Autolock) replaces the runtime's for every includer.
add_library(android_utils INTERFACE)
target_include_directories(android_utils BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_include_directories(android_utils SYSTEM INTERFACE ${TV_ANDROID_INCDIR})
target_link_libraries(android_utils INTERFACE ${TV_LIBUTILS} Threads::Threads)
target_link_options(android_utils INTERFACE "LINKER:-rpath,${TV_ANDROID_LIBDIR}")
# A cross linker does not follow the run paths of the target's libraries, and
# libbacktrace's 7z.so lives in the target root (see cmake/CrossDebian.cmake).
if(CMAKE_CROSSCOMPILING)
  target_link_options(android_utils INTERFACE "LINKER:-rpath-link,${TV_ANDROID_LIBDIR}")
  if(TV_TARGET_ROOT)
    target_link_options(android_utils INTERFACE "LINKER:-rpath-link,${TV_TARGET_ROOT}/usr/lib/p7zip")
  endif()
endif()

find_package(Threads REQUIRED)

# On a 32-bit set, file sizes, offsets and inode numbers must be 64 bits:
# without it readdir fails with EOVERFLOW on ext4 (whose directory offsets are
# 64-bit hashes), so a directory of stale sockets or scenarios reads as empty.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
