# Warnings for the project's own targets (JUCE and other third-party sources keep their own).
function(revura_enable_warnings target)
  # -Wshadow=local is GCC's; clang (the fuzzing build) has no such level.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
                                           $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
endfunction()
