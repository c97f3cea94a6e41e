# The converter's libraries, one per folder, each with the libraries it may
# call. mkdeck_layer(NAME SOURCES... DEPENDS deps...) makes a static library for
# the programs and records the layer; mkdeck_layer_checks() then links every
# layer once more as a shared object with -Wl,--no-undefined against the
# layers it names, so that a call into a layer it does not name (a call
# against the direction driver -> convert -> model, deck -> base) fails to
# link; mkdeck_include_check() checks the #include lines the same way. The
# link checks are left out of sanitizer and fuzzing builds, whose runtime
# symbols a shared object does not define.
set(MKDECK_LAYERS "" CACHE INTERNAL "")

include(${CMAKE_CURRENT_LIST_DIR}/include_rules.cmake)

function(mkdeck_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_DEPENDS)
    target_link_libraries(${name} PUBLIC ${L_DEPENDS})
  endif()
  set(MKDECK_LAYERS "${MKDECK_LAYERS};${name}" CACHE INTERNAL "")
  set_property(GLOBAL PROPERTY ${name}_DEPENDS "${L_DEPENDS}")
endfunction()

function(mkdeck_layer_checks)
  if(MKDECK_SANITIZE OR MKDECK_TSAN OR MKDECK_FUZZ)
    return()
  endif()
  foreach(name ${MKDECK_LAYERS})
    if(name STREQUAL "")
      continue()
    endif()
    get_property(deps GLOBAL PROPERTY ${name}_DEPENDS)
    set(check_deps "")
    foreach(dep ${deps})
      list(APPEND check_deps ${dep}_layer_check)
    endforeach()
    add_library(${name}_layer_check SHARED $<TARGET_OBJECTS:${name}_objects>)
    target_link_options(${name}_layer_check PRIVATE -Wl,--no-undefined)
    target_link_libraries(${name}_layer_check PRIVATE ${check_deps})
    add_dependencies(mkdeck_layers ${name}_layer_check)
  endforeach()
endfunction()

add_custom_target(mkdeck_layers ALL)

# The include direction, checked on every build whose sources changed: a
# build error (not a test) when a layer includes a header it may not use.
function(mkdeck_include_check)
  set(checked "")
  foreach(rule ${MKDECK_INCLUDE_RULES})
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND checked ${sources})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/include_direction.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake ${CMAKE_SOURCE_DIR}/cmake/layers.cmake
    COMMENT "Checking the include direction of the layers")
  add_custom_target(mkdeck_include_direction ALL DEPENDS ${stamp})
  # Every layer's objects wait for the check, so a fault stops the build early.
  foreach(name ${MKDECK_LAYERS})
    if(NOT name STREQUAL "")
      add_dependencies(${name}_objects mkdeck_include_direction)
    endif()
  endforeach()
endfunction()
