# The layers' headers. Each layer target sees its own headers and the public headers of the layers
# it links, and nothing else: no target exports the source tree. Headers keep their paths from the
# top of the tree ("engine/engine.h"); each target's are linked into an include folder of its own
# in the build tree, one for its public headers and one for its internal ones, so that an include
# of a header the target may not use fails to compile.
#
# vellum_layer_headers(<target> [PUBLIC <header>...] [INTERNAL <header>...])
#   Headers are given from the top of the source tree. PUBLIC headers are seen by every target
#   that links <target>; INTERNAL ones by <target> itself, and by the tests, benchmarks and
#   fuzzers that link <target>_internal (which links <target> too).
function(vellum_layer_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC;INTERNAL" ${ARGN})
  foreach(kind public internal)
    string(TOUPPER ${kind} KIND)
    set(root ${PROJECT_BINARY_DIR}/include/${target}/${kind})
    # Made anew on each configure, so that a header taken off a list is no longer found.
    file(REMOVE_RECURSE ${root})
    foreach(header ${H_${KIND}})
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "vellum_layer_headers(${target}): no header ${header}")
      endif()
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
    file(MAKE_DIRECTORY ${root})
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/${target}/public>)
  else()
    # Listed with the sources, for the build's own tools (AUTOMOC reads them) and for IDEs.
    foreach(header ${H_PUBLIC} ${H_INTERNAL})
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/${header})
    endforeach()
    target_include_directories(${target}
      PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/${target}/public>
      PRIVATE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/${target}/internal>)
  endif()
  if(H_INTERNAL)
    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/${target}/internal>)
    target_link_libraries(${target}_internal INTERFACE ${target})
  endif()
endfunction()

# vellum_check_layer_links()
#   Fails the configuration when a layer's target links a target of a layer it does not stand on
#   (directly or further down), by the list in cmake/layers.txt. Called once every layer exists.
function(vellum_check_layer_links)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt lines REGEX "^[^#]")
  set(layers "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 folder)
    list(GET fields 3 targets)
    list(SUBLIST fields 4 -1 below)
    list(REMOVE_ITEM below "-")
    string(REPLACE "," ";" targets "${targets}")
    string(MAKE_C_IDENTIFIER "${folder}" id)
    # The list runs bottom up, so what a layer's layers stand on is known already.
    set(allowed_${id} "${folder}")
    foreach(b IN LISTS below)
      string(MAKE_C_IDENTIFIER "${b}" bid)
      list(APPEND allowed_${id} ${allowed_${bid}})
    endforeach()
    set(targets_${id} ${targets})
    foreach(t IN LISTS targets)
      set(layer_of_${t} "${folder}")
    endforeach()
    list(APPEND layers "${folder}")
  endforeach()
  foreach(folder IN LISTS layers)
    string(MAKE_C_IDENTIFIER "${folder}" id)
    foreach(t IN LISTS targets_${id})
      if(NOT TARGET ${t})
        continue()
      endif()
      get_target_property(links ${t} LINK_LIBRARIES)
      get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
      foreach(l IN LISTS links interface)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        string(REGEX REPLACE "_internal$" "" l "${l}")
        if(DEFINED layer_of_${l} AND NOT layer_of_${l} IN_LIST allowed_${id})
          message(FATAL_ERROR "${t} (${folder}/) links ${l} of ${layer_of_${l}}/, a layer it does "
                              "not stand on (cmake/layers.txt)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
