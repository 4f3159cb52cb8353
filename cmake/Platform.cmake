# The platform parts that come from Debian: RefBase, sp/wp, String8/String16.
set(TV_ANDROID_LIBDIR /usr/lib/x86_64-linux-gnu/android)
set(TV_ANDROID_INCDIR /usr/include/android)

find_library(TV_LIBUTILS NAMES utils PATHS ${TV_ANDROID_LIBDIR} NO_DEFAULT_PATH REQUIRED)

# android::utils — Debian's libutils with our include/ placed first, so that our
# utils/Mutex.h (timed Autolock) replaces the runtime's for every includer.
add_library(android_utils INTERFACE)
target_include_directories(android_utils BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_include_directories(android_utils SYSTEM INTERFACE ${TV_ANDROID_INCDIR})
target_link_libraries(android_utils INTERFACE ${TV_LIBUTILS} Threads::Threads)
target_link_options(android_utils INTERFACE "LINKER:-rpath,${TV_ANDROID_LIBDIR}")

find_package(Threads REQUIRED)
