# Third-party libraries the engine links (Debian packages). Platform backends
# (EGL, SDL2) are linked only by the folders under platform/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZDEP REQUIRED IMPORTED_TARGET
  luajit libffi sqlite3 libcurl libevent openssl zlib minizip snappy freetype2
  tinyxml2 glesv2 box2d libsquish libqrencode zbar)
find_library(FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
add_library(zelko_deps INTERFACE)
target_link_libraries(zelko_deps INTERFACE PkgConfig::ZDEP ${FREEIMAGE_LIBRARY})
target_include_directories(zelko_deps INTERFACE ${FREEIMAGE_INCLUDE_DIR})

# Helpers shared by the subsystem folders.
#
# zelko_subsystem(NAME [SOURCES_DIR dir] [LIBS lib...] [INCLUDES dir...])
#   Builds every .cpp/.c directly in the calling folder into an OBJECT library
#   named zelko_<NAME>, and adds it (and its LIBS) to libzelko.
function(zelko_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES;EXTRA_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  if(NOT srcs)
    return()
  endif()
  set(target zelko_${name})
  add_library(${target} OBJECT ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine ${ARG_INCLUDES})
  target_link_libraries(${target} PUBLIC zelko_deps ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZELKO_OBJECT_LIBS ${target})
endfunction()

# Creates libzelko from every subsystem's objects.
function(zelko_finish_library)
  get_property(libs GLOBAL PROPERTY ZELKO_OBJECT_LIBS)
  set(objs)
  foreach(l IN LISTS libs)
    list(APPEND objs $<TARGET_OBJECTS:${l}>)
  endforeach()
  # Shared, so that every object file (and its static initialisers) is part of
  # every program that links the engine.
  add_library(zelko SHARED ${objs})
  target_include_directories(zelko PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine)
  foreach(l IN LISTS libs)
    # Carry each subsystem's link dependencies and include folders.
    target_link_libraries(zelko PUBLIC $<TARGET_PROPERTY:${l},INTERFACE_LINK_LIBRARIES>)
    target_include_directories(zelko PUBLIC $<TARGET_PROPERTY:${l},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  find_package(Threads REQUIRED)
  target_link_libraries(zelko PUBLIC zelko_deps Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# zelko_tests(NAME [LIBS lib...])
#   Builds every *_test.cpp in the calling folder into one GoogleTest program
#   zelko_test_<NAME>, registered with ctest test by test.
function(zelko_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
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
endfunction()

# zelko_lua_host(TARGET)
#   Puts the engine's default scripts (import.lua) in a "script" folder beside
#   the program TARGET, where the script host (lua_main.h) looks for them.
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
