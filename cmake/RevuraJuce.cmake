# filled in with the JUCE static library and plug-in helpers
