# tv_add_interfaces(<target> <declaration.iface>)
# Runs tools/ifacegen at build time on one declaration file and adds the
# generated interface classes, proxies and stubs to <target>. Generated files go
# to build/generated, are rewritten only when their text changes, and are
# regenerated whenever the declaration or the generator changes. A bad
# declaration stops the build with file, line and reason.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TV_IFACEGEN ${CMAKE_SOURCE_DIR}/tools/ifacegen/ifacegen.py)
# Its stages live in modules beside it; a change to any regenerates.
file(GLOB TV_IFACEGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/ifacegen/*.py)
set(TV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(tv_add_interfaces target declaration)
  get_filename_component(decl ${declaration} ABSOLUTE)
  get_filename_component(stem ${decl} NAME_WE)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${decl})
  set(incdir ${TV_GENERATED_DIR}/include)
  set(srcdir ${TV_GENERATED_DIR}/src/${stem})
  set(gen ${Python3_EXECUTABLE} ${TV_IFACEGEN} ${decl} --include-dir ${incdir} --source-dir ${srcdir})

  # The file names depend on the interfaces the declaration holds. The
  # generator's own "file:line: error: reason" goes straight to the terminal.
  execute_process(COMMAND ${gen} --list
    OUTPUT_VARIABLE files RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bad interface declaration ${rel}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${decl} ${TV_IFACEGEN_SOURCES})

  set(stamp ${srcdir}/${stem}.stamp)
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${files}
    COMMAND ${gen} --source-name ${rel} --stamp ${stamp}
    DEPENDS ${decl} ${TV_IFACEGEN_SOURCES}
    COMMENT "Generating interfaces from ${rel}"
    VERBATIM)
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  target_sources(${target} PRIVATE ${stamp} ${sources})
  target_include_directories(${target} PUBLIC ${incdir})
endfunction()
