# What `cmake --install <tree> --prefix <dir>` lays out for copying to a set:
#   bin/  the agent, and the service manager and simulated TV that let it run
#         on a set without the middleware
#   lib/  our shared libraries (tv_add_library installs each SHARED one) and,
#         in a cross tree, Debian's android libraries with the 7z.so under
#         libbacktrace, which no set carries
#   share/tvagent/scenarios/  the simulated TV's scenarios
# Programs find lib/ through their run path ($ORIGIN/../lib). Debian's android
# libraries look for each other in their Debian path (/usr/lib/<triplet>/android,
# /usr/lib/p7zip), which a set does not have: their installed copies look
# beside themselves instead, so bin/ and lib/ can go anywhere together.
foreach(program autotest servicemanager tvsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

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
