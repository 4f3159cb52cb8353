# What `cmake --install <tree> --prefix <dir>` lays out for copying to a set:
#   bin/  the agent, and the service manager and simulated TV that let it run
#         on a set without the middleware
#   lib/  our shared libraries (tv_add_library installs each SHARED one) and,
#         in a cross tree, Debian's android libraries with the 7z.so under
#         libbacktrace, which no set carries
#   share/tvagent/scenarios/  the simulated TV's scenarios
#   etc/init.d/tvagent  starts the three through the simulated TV's launcher
#                       on the set's binder driver at boot
# Programs find lib/ through their run path ($ORIGIN/../lib). Debian's android
# libraries look for each other in their Debian path (/usr/lib/<triplet>/android,
# /usr/lib/p7zip), which a set does not have: their installed copies look
# beside themselves instead, so bin/ and lib/ can go anywhere together.
foreach(program autotest servicemanager tvsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/set/tvagent DESTINATION etc/init.d)

if(EXISTS ${CMAKE_SOURCE_DIR}/tvsim/scenarios)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/tvsim/scenarios/ DESTINATION share/tvagent/scenarios)
endif()

option(TV_INSTALL_PLATFORM_LIBS "Install Debian's android libraries beside ours" ${CMAKE_CROSSCOMPILING})
if(TV_INSTALL_PLATFORM_LIBS)
  file(GLOB platform_libs ${TV_ANDROID_LIBDIR}/lib*.so.[0-9]*)
  if(TV_TARGET_ROOT)
    list(APPEND platform_libs ${TV_TARGET_ROOT}/usr/lib/p7zip/7z.so)
  endif()
  install(FILES ${platform_libs} DESTINATION lib)
  foreach(lib IN LISTS platform_libs)
    get_filename_component(name ${lib} NAME)
    if(name STREQUAL "7z.so")
      continue()  # it has no run path, and needs only the C and C++ libraries
    endif()
    install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${name}\" NEW_RPATH \"\$ORIGIN\")")
  endforeach()
endif()

# The target's C and C++ runtime, for a set with no system of its own to give
# it (the virtual set of tools/vm-set.sh): the dynamic loader and the C, math,
# GCC and C++ libraries from Debian's multiarch copies, which the build linked
# and the tests ran against. Only on request, since a set brings its own:
#   cmake --install TREE --prefix ROOT --component c-runtime
# Installed with the prefix at a root file system's top, lib/ is /lib, where
# the programs' loader path points.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  set(runtime_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  file(GLOB loader RELATIVE ${runtime_dir} ${runtime_dir}/ld-linux*.so.[0-9])
  foreach(name ${loader} libc.so.6 libm.so.6 libgcc_s.so.1 libstdc++.so.6)
    if(NOT EXISTS ${runtime_dir}/${name})
      message(FATAL_ERROR "the target's ${name} is missing from ${runtime_dir}")
    endif()
    file(REAL_PATH ${runtime_dir}/${name} real)
    # The kernel runs the loader as a program: it must be executable.
    install(PROGRAMS ${real} DESTINATION lib RENAME ${name} COMPONENT c-runtime EXCLUDE_FROM_ALL)
  endforeach()
endif()
