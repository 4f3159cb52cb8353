# Helpers every part uses to declare its targets, so that common rules
# (sanitizers, warnings, the winning log sink) hold everywhere.

if(TV_SANITIZE)
  add_compile_options(-fsanitize=${TV_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TV_SANITIZE})
  if(TV_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# A printf argument that does not match its conversion is an error: an int64_t
# under %ld prints right where long is 64 bits and wrong on armhf.
set(TV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror=format)

# Installed programs and libraries find our libraries beside them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")

# A library of ours. Libraries leave __android_log_* undefined: the executable
# that loads them supplies the sink (see tv_add_executable).
# Shared ones are shipped, so they are installed (see cmake/Install.cmake).
# Each function and object gets a section of its own, so that a program that
# links the objects (tv_link_objects) keeps only what it reaches.
function(tv_add_library name kind)
  add_library(${name} ${kind} ${ARGN})
  target_compile_options(${name} PRIVATE ${TV_WARNINGS} -ffunction-sections -fdata-sections)
  target_link_libraries(${name} PUBLIC android_utils)
  if(kind STREQUAL "SHARED")
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  endif()
endfunction()

# An executable of ours. The console log sink is linked in whole and its symbols
# are exported, so the dynamic linker binds every __android_log_* call in the
# process (ours, Debian's libutils/libcutils alike) to it instead of liblog's:
# the executable comes first in the global lookup scope.
function(tv_add_executable name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${TV_WARNINGS})
  target_link_libraries(${name} PRIVATE logsink android_utils)
  target_link_options(${name} PRIVATE "LINKER:--export-dynamic-symbol=__android_log_*")
endfunction()

# tv_link_objects(<program> <library>...): builds the libraries' objects into
# the program itself instead of loading the libraries, for a program that is
# their only user where it runs. Every object goes in whole, static
# initialisers included, and the linker drops the functions nothing reaches; a
# shared library costs a process its symbol tables, relocated data and a
# partly touched page at each segment, whatever part of it is used. The
# program gets the libraries' headers; what they link must be linked too.
function(tv_link_objects program)
  foreach(lib IN LISTS ARGN)
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:${lib}>)
    target_include_directories(${program} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_options(${program} PRIVATE "LINKER:--gc-sections")
endfunction()

# A GoogleTest program registered with ctest.
#   tv_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
include(GoogleTest)
find_package(GTest REQUIRED)
# Time limits of tests are stretched by this factor in a cross tree, where
# everything runs under user-mode emulation, and by TV_SANITIZER_SLOWDOWN in a
# sanitizer tree. TV_TEST_TIME_FACTOR is the one that applies: to each test's
# ctest TIMEOUT, and to the bounds of the tests' own waits (tests/support/Waits.h).
set(TV_EMULATION_SLOWDOWN 3 CACHE STRING "Factor on test time limits under emulation")
set(TV_SANITIZER_SLOWDOWN 2 CACHE STRING "Factor on test time limits in a sanitizer tree")
if(CMAKE_CROSSCOMPILING)
  set(TV_TEST_TIME_FACTOR ${TV_EMULATION_SLOWDOWN})
elseif(TV_SANITIZE)
  set(TV_TEST_TIME_FACTOR ${TV_SANITIZER_SLOWDOWN})
else()
  set(TV_TEST_TIME_FACTOR 1)
endif()
function(tv_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  tv_add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Discovery hands the properties through a command line and a generated
  # script, where a list of labels loses all but its first; so the labels
  # travel as one, "a,b". ctest -L takes a regular expression, so -L b still
  # selects it.
  list(JOIN T_LABELS "," labels)
  # Under emulation the test runs through CMAKE_CROSSCOMPILING_EMULATOR; the
  # programs it starts reach the emulator through binfmt_misc and find the
  # target root through QEMU_LD_PREFIX.
  set(extra)
  set(discovery_timeout 30)
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${TV_TEST_TIME_FACTOR}")
  math(EXPR discovery_timeout "${discovery_timeout} * ${TV_TEST_TIME_FACTOR}")
  if(CMAKE_CROSSCOMPILING)
    if(TV_TARGET_ROOT)
      set(extra ENVIRONMENT "QEMU_LD_PREFIX=${TV_TARGET_ROOT}")
    endif()
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ${extra}
    DISCOVERY_TIMEOUT ${discovery_timeout})
endfunction()
