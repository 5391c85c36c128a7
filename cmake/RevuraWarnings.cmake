# Warnings for the project's own targets (JUCE and other third-party sources keep their own).
# -Wshadow=local is GCC's; clang (the fuzzing build) has no such level.
function(revura_enable_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wno-missing-field-initializers)
endfunction()
