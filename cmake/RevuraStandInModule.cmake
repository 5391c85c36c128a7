# revura_add_stand_in_module(<target> <source> <library>)
#
# A loadable module standing in for one of our plug-in modules in tests: it carries its own copy
# of <library>, binds its symbols to itself and shows only what it exports by name, as the VST3
# bundles do, so two of them in one process behave as two plug-ins of ours do.
function(revura_add_stand_in_module target source library)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE ${library})
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic" "LINKER:--exclude-libs,ALL")
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  revura_enable_warnings(${target})
endfunction()
