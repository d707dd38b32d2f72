# Third-party libraries the engine links (Debian packages), one target each,
# so that every subsystem links only what it uses: zelko_dep_<name>.
find_package(PkgConfig REQUIRED)
function(zelko_pkg_dep name)
  pkg_check_modules(ZDEP_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(zelko_dep_${name} INTERFACE)
  target_link_libraries(zelko_dep_${name} INTERFACE PkgConfig::ZDEP_${name})
endfunction()
zelko_pkg_dep(lua luajit libffi)
zelko_pkg_dep(sqlite sqlite3)
zelko_pkg_dep(curl libcurl)
zelko_pkg_dep(event libevent)
zelko_pkg_dep(openssl openssl)
zelko_pkg_dep(zlib zlib minizip)
zelko_pkg_dep(snappy snappy)
zelko_pkg_dep(freetype freetype2)
zelko_pkg_dep(tinyxml2 tinyxml2)
zelko_pkg_dep(gles glesv2)
zelko_pkg_dep(box2d box2d)
zelko_pkg_dep(squish libsquish)
zelko_pkg_dep(qrencode libqrencode)
zelko_pkg_dep(zbar zbar)
find_library(FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
add_library(zelko_dep_freeimage INTERFACE)
target_link_libraries(zelko_dep_freeimage INTERFACE ${FREEIMAGE_LIBRARY})
target_include_directories(zelko_dep_freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})

# The include roots a subsystem may see. Engine sources include
# "<floor>/unit.h" from engine/ and "platform/unit.h" from the source root;
# each subsystem gets a folder of links to just the floors it stands on, so
# that including a higher floor fails to build (tests/layers.txt is the
# finer check, run by ctest).
set(ZELKO_ENGINE_FLOORS foundation render world gui particle armature physics)
function(zelko_include_root out)
  string(JOIN "_" key ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${key})
  file(MAKE_DIRECTORY ${root})
  foreach(floor IN LISTS ARGN)
    if(floor IN_LIST ZELKO_ENGINE_FLOORS)
      set(src ${CMAKE_SOURCE_DIR}/engine/${floor})
    else()
      set(src ${CMAKE_SOURCE_DIR}/${floor})
    endif()
    if(NOT IS_SYMLINK ${root}/${floor})
      file(CREATE_LINK ${src} ${root}/${floor} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Helpers shared by the subsystem folders.
#
# zelko_subsystem(NAME SEES floor... [LIBS lib...])
#   Builds every .cpp/.c directly in the calling folder into an OBJECT library
#   named zelko_<NAME>, and adds it (and its LIBS) to libzelko. SEES lists the
#   include roots it may use: engine floors (foundation, render, world, gui,
#   particle, armature, physics) and platform; ALL gives the whole tree (the
#   application and its shell).
function(zelko_subsystem name)
  cmake_parse_arguments(ARG "" "" "SEES;LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  if(NOT srcs)
    return()
  endif()
  if(NOT ARG_SEES)
    message(FATAL_ERROR "zelko_subsystem(${name}): say which floors it SEES")
  endif()
  set(target zelko_${name})
  add_library(${target} OBJECT ${srcs})
  if(ARG_SEES STREQUAL "ALL")
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine)
  else()
    zelko_include_root(root ${ARG_SEES})
    target_include_directories(${target} PRIVATE ${root})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZELKO_OBJECT_LIBS ${target})
endfunction()

# Creates libzelko from every subsystem's objects.
function(zelko_finish_library)
  get_property(libs GLOBAL PROPERTY ZELKO_OBJECT_LIBS)
  set(objs)
  foreach(l IN LISTS libs)
    list(APPEND objs $<TARGET_OBJECTS:${l}>)
  endforeach()
  # Shared by choice (one copy of the engine for the many test programs);
  # nothing relies on it: the programs compose the engine explicitly
  # (app/composition.cpp), no static initialiser wires it together.
  add_library(zelko SHARED ${objs})
  # Every program pays for loading the engine before main: calls and function
  # pointers inside the library bind to its own definitions at link time
  # instead of through a symbol lookup at load, and libraries it does not use
  # are not recorded as needed.
  target_link_options(zelko PRIVATE -Wl,-O1 -Wl,--as-needed -Wl,-Bsymbolic-functions)
  target_include_directories(zelko PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine)
  foreach(l IN LISTS libs)
    # Carry each subsystem's link dependencies (and their include folders).
    target_link_libraries(zelko PUBLIC $<TARGET_PROPERTY:${l},INTERFACE_LINK_LIBRARIES>)
  endforeach()
  find_package(Threads REQUIRED)
  target_link_libraries(zelko PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# zelko_tests(NAME [LIBS lib...] [THREADED suite...])
#   Builds every *_test.cpp in the calling folder into one GoogleTest program
#   zelko_test_<NAME>, registered with ctest test by test. The THREADED
#   suites run engine code on more than one thread: their tests get the ctest
#   label "threaded", which `make tsan` runs under ThreadSanitizer.
function(zelko_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA_SOURCES;THREADED" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target zelko_test_${name})
  add_executable(${target} ${srcs} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${target} PRIVATE zelko zelko_test_support GTest::gtest GTest::gmock ${ARG_LIBS})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZELKO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "ZELKO_BINARY_DIR=set:${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
  if(ARG_THREADED)
    # The tests are known only once the program has listed them, so ctest
    # labels them after the discovered list is read.
    string(JOIN "|" suites ${ARG_THREADED})
    set(labels ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${labels}
         "foreach(t IN LISTS ${target}_TESTS)\n"
         "  if(t MATCHES \"^(${suites})\\\\.\")\n"
         "    set_tests_properties(\"\${t}\" PROPERTIES LABELS threaded)\n"
         "  endif()\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
  endif()
endfunction()

# zelko_lua_host(TARGET)
#   Puts the engine's default scripts (import.lua) in a "script" folder beside
#   the program TARGET, where the script host (app/lua_main.h) looks for them.
function(zelko_lua_host target)
  set(src ${CMAKE_SOURCE_DIR}/engine/foundation/scripting/lua/import.lua)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/script/import.lua)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}
    DEPENDS ${src})
  add_custom_target(${target}_scripts DEPENDS ${out})
  add_dependencies(${target} ${target}_scripts)
endfunction()

# zelko_lua_tests(NAME [HOST program])
#   Registers every *_test.lua in the calling folder as a ctest test run by
#   zelko-lua (or by another script host program built with lua_main).
function(zelko_lua_tests name)
  cmake_parse_arguments(ARG "" "HOST" "" ${ARGN})
  if(NOT ARG_HOST)
    set(ARG_HOST zelko-lua)
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.lua)
  foreach(script IN LISTS scripts)
    get_filename_component(test ${script} NAME_WE)
    add_test(NAME lua.${name}.${test}
             COMMAND $<TARGET_FILE:${ARG_HOST}> ${script}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(lua.${name}.${test} PROPERTIES
      ENVIRONMENT "ZELKO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "ZELKO_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
