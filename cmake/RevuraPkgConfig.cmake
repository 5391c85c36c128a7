# FindPkgConfig reads a package's "-isystem <folder>" flags as include folders on a fresh
# configure but, from its cache, as loose compile options on every later one (CMake 3.25). The
# compile commands then change between the first and second configure of a build folder and
# everything using the package is rebuilt. This moves such folders into the imported target's
# include folders on every configure, so both give the same commands.
function(revura_settle_pkg_config_includes target)
  get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT options)
    set(options "")
  endif()
  if(NOT includes)
    set(includes "")
  endif()
  set(kept "")
  set(nextIsFolder FALSE)
  foreach(option IN LISTS options)
    if(nextIsFolder)
      list(APPEND includes "${option}")
      set(nextIsFolder FALSE)
    elseif(option STREQUAL "-isystem")
      set(nextIsFolder TRUE)
    else()
      list(APPEND kept "${option}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${kept}" INTERFACE_INCLUDE_DIRECTORIES "${includes}")
endfunction()
