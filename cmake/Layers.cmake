# Each layer's headers are reachable only through the library that owns them.
#
# Project headers are included by their folder ("storage/format.h",
# "views/form.h"). Instead of putting the source root on every include path,
# each library gets a folder of its own in the build tree that holds links to
# exactly its headers, laid out under the same names:
#
#   build/layers/tessra_storage/storage    -> storage/
#   build/layers/tessra_records/records    -> records/
#   build/layers/tessra_platform_os/platform/win_base.h -> platform/win_base.h
#   ...
#
# That folder is a PUBLIC include directory of the library, so it reaches a
# target only through target_link_libraries: the views see the store's
# headers because they link the store, and the store cannot see a views
# header because it links nothing above it. An #include the wrong way fails
# to compile the lower library, and so every executable built on it.
#
# tessra_layer_headers(<target> [DIRS folder...] [HEADERS file...])
#   DIRS     folders (relative to the source root) that belong wholly to the
#            target;
#   HEADERS  single headers of a folder that several libraries share
#            (platform/, resources/).
function(tessra_layer_headers target)
  cmake_parse_arguments(L "" "" "DIRS;HEADERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS L_DIRS L_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "tessra_layer_headers(${target}): no ${path}")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tessra_check_layers(LIBRARIES lib... GATES target...)
# Builds a stamp with cmake/check_layers.sh, which reads each library's
# symbols (nm) and fails when one uses a symbol defined only by a library it
# does not link, directly or not. The GATES targets depend on the stamp.
function(_tessra_linked target libraries out)
  set(result)
  get_target_property(deps ${target} LINK_LIBRARIES)
  if(deps)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libraries)
        _tessra_linked(${dep} "${libraries}" below)
        list(APPEND result ${dep} ${below})
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(tessra_check_layers)
  cmake_parse_arguments(C "" "" "LIBRARIES;GATES" ${ARGN})
  set(specs)
  foreach(lib IN LISTS C_LIBRARIES)
    _tessra_linked(${lib} "${C_LIBRARIES}" below)
    list(JOIN below "," allowed)
    list(APPEND specs "${lib}=$<TARGET_FILE:${lib}>=${allowed}")
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/check_layers.sh ${CMAKE_NM} ${stamp} ${specs}
    DEPENDS ${C_LIBRARIES} ${PROJECT_SOURCE_DIR}/cmake/check_layers.sh
    COMMENT "Checking that no library calls one above it"
    VERBATIM)
  add_custom_target(tessra_layer_check ALL DEPENDS ${stamp})
  foreach(gate IN LISTS C_GATES)
    add_dependencies(${gate} tessra_layer_check)
  endforeach()
endfunction()
