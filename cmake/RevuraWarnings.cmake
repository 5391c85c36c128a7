# Warnings for the project's own targets (JUCE and other third-party sources keep their own).
function(revura_enable_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
endfunction()
