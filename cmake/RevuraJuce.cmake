# JUCE, built once per flavour into a static library, and the helpers that turn our plug-in
# targets into self-contained VST3 bundles.
#
# revura_juce       the modules the plug-ins use, compiled once; both plug-ins link it.
# revura_juce_host  the same modules with VST3 hosting, for our headless host (a console program).
#
# The module sources are linked PRIVATE so they compile into the library exactly once; their
# compile definitions and include folders are re-exported so that every user sees the same
# configuration the modules were built with.

# Debian ships JUCE with an exact-version package file, so "7" alone is not accepted.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(REVURA_JUCE_MODULES
  juce::juce_core
  juce::juce_events
  juce::juce_data_structures
  juce::juce_graphics
  juce::juce_gui_basics
  juce::juce_gui_extra
  juce::juce_audio_basics
  juce::juce_audio_formats
  juce::juce_audio_processors
  juce::juce_cryptography
  juce::juce_dsp)

# Settings shared by both flavours. The plug-ins never link GTK or WebKit (the web view runs in a
# helper process), so JUCE's own browser stays off.
set(REVURA_JUCE_COMMON_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Debian's JUCE decodes FLAC and Ogg Vorbis with the system's libraries but does not link them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(REVURA_JUCE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

function(_revura_add_juce_library name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
  add_library(${name} STATIC)
  target_link_libraries(${name}
    PRIVATE ${REVURA_JUCE_MODULES} juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
      PkgConfig::REVURA_JUCE_CODECS
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_definitions(${name} PRIVATE ${REVURA_JUCE_COMMON_DEFINITIONS} ${ARG_DEFINITIONS})
  # JUCE_STANDALONE_APPLICATION is decided again by juce_add_plugin / juce_add_console_app for
  # their own targets; re-exporting ours would only redefine it on their command lines.
  target_compile_definitions(${name} INTERFACE
    $<FILTER:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION=>)
  target_include_directories(${name} SYSTEM INTERFACE
    $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

_revura_add_juce_library(revura_juce DEFINITIONS
  JUCE_STANDALONE_APPLICATION=0
  JUCE_MODAL_LOOPS_PERMITTED=0)

_revura_add_juce_library(revura_juce_host DEFINITIONS
  JUCE_STANDALONE_APPLICATION=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_MODAL_LOOPS_PERMITTED=1)

set(REVURA_VST3_EXPORTS "${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")

# Makes a juce_add_plugin target into a self-contained VST3 bundle:
#  - the module exports only the three VST3 entry points and binds every other symbol to its own
#    copy, so two of our plug-ins (each with its own JUCE, spdlog and process-wide state) can
#    share one host process without resolving into each other;
#  - its JUCE opens no X display when DISPLAY is unset (plugin/editor/NoDefaultDisplay.cpp);
#  - the page in DIST_DIR is copied into the bundle's Contents/dist whenever a page file changes
#    (JUCE's own copy step runs only when the module is relinked);
#  - the web view helper program goes beside the module (Contents/x86_64-linux), where the
#    plug-in looks for it.
function(revura_configure_vst3_bundle target)
  cmake_parse_arguments(ARG "" "DIST_DIR" "" ${ARGN})
  set(module_target ${target}_VST3)
  target_link_options(${module_target} PRIVATE
    "LINKER:--version-script=${REVURA_VST3_EXPORTS}"
    "LINKER:-Bsymbolic"
    "LINKER:--exclude-libs,ALL"
    "LINKER:--wrap=dlsym")
  # Without DISPLAY, JUCE's window system must not fall back to the display ":0" (see the file).
  find_package(X11 REQUIRED)
  target_sources(${module_target} PRIVATE "${PROJECT_SOURCE_DIR}/plugin/editor/NoDefaultDisplay.cpp")
  target_link_libraries(${module_target} PRIVATE revura_platform_desktop X11::X11)
  set_property(TARGET ${module_target} APPEND PROPERTY LINK_DEPENDS "${REVURA_VST3_EXPORTS}")

  # Bundles land in <build>/bundles/VST3/<product>.vst3, where tests and scripts find them.
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bundles")
  get_target_property(bundle_name ${target} JUCE_PRODUCT_NAME)
  set(dist_out "${CMAKE_BINARY_DIR}/bundles/VST3/${bundle_name}.vst3/Contents/dist")

  # The copied files are the outputs, so a removed bundle folder gets its page back as well.
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${ARG_DIST_DIR}/*")
  set(copied_files)
  foreach(file IN LISTS dist_files)
    file(RELATIVE_PATH relative "${ARG_DIST_DIR}" "${file}")
    list(APPEND copied_files "${dist_out}/${relative}")
  endforeach()
  add_custom_command(OUTPUT ${copied_files}
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${dist_out}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ARG_DIST_DIR}" "${dist_out}"
    DEPENDS ${dist_files}
    COMMENT "Copying the page into ${bundle_name}.vst3"
    VERBATIM)
  set(helper_out "${CMAKE_BINARY_DIR}/bundles/VST3/${bundle_name}.vst3/Contents/x86_64-linux/revura-webview-helper")
  add_custom_command(OUTPUT "${helper_out}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:revura-webview-helper>" "${helper_out}"
    DEPENDS revura-webview-helper "$<TARGET_FILE:revura-webview-helper>"
    COMMENT "Copying the web view helper into ${bundle_name}.vst3"
    VERBATIM)
  set(moduleinfo_out "${CMAKE_BINARY_DIR}/bundles/VST3/${bundle_name}.vst3/Contents/Resources/moduleinfo.json")
  revura_write_vst3_moduleinfo(${target} "${CMAKE_CURRENT_BINARY_DIR}/${target}_moduleinfo.json")
  add_custom_command(OUTPUT "${moduleinfo_out}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_BINARY_DIR}/${target}_moduleinfo.json" "${moduleinfo_out}"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/${target}_moduleinfo.json"
    COMMENT "Writing the module information of ${bundle_name}.vst3"
    VERBATIM)
  add_custom_target(${target}_dist DEPENDS ${copied_files} "${helper_out}" "${moduleinfo_out}")
  add_dependencies(${module_target} ${target}_dist)
endfunction()

# Writes the VST3 module information of a plug-in target (the moduleinfo.json a host, and our
# updater's installed-plug-in scan, read without loading the module) from the identity given to
# juce_add_plugin: name, vendor, version, the class ids JUCE derives from the manufacturer and
# plug-in codes, and the categories.
function(revura_write_vst3_moduleinfo target out_file)
  get_target_property(name ${target} JUCE_PRODUCT_NAME)
  get_target_property(vendor ${target} JUCE_COMPANY_NAME)
  get_target_property(version ${target} JUCE_VERSION)
  get_target_property(website ${target} JUCE_COMPANY_WEBSITE)
  get_target_property(email ${target} JUCE_COMPANY_EMAIL)
  get_target_property(manufacturer_code ${target} JUCE_PLUGIN_MANUFACTURER_CODE)
  get_target_property(plugin_code ${target} JUCE_PLUGIN_CODE)
  get_target_property(is_synth ${target} JUCE_IS_SYNTH)
  foreach(var website email)
    if(NOT ${var})
      set(${var} "")
    endif()
  endforeach()
  _juce_get_vst3_category_string(${target} category_string)
  string(REPLACE "|" ";" sub_categories "${category_string}")
  set(sub_categories_json "")
  foreach(category IN LISTS sub_categories)
    if(sub_categories_json)
      string(APPEND sub_categories_json ", ")
    endif()
    string(APPEND sub_categories_json "\"${category}\"")
  endforeach()

  # JUCE's class ids: two fixed words, then the four-letter manufacturer and plug-in codes.
  string(HEX "${manufacturer_code}" manufacturer_hex)
  string(HEX "${plugin_code}" plugin_hex)
  string(TOUPPER "ABCDEF019182FAEB${manufacturer_hex}${plugin_hex}" component_cid)
  string(TOUPPER "ABCDEF011234ABCD${manufacturer_hex}${plugin_hex}" controller_cid)
  if(is_synth)
    set(class_flags 2) # kSimpleModeSupported, as JUCE registers instruments
  else()
    set(class_flags 0)
  endif()

  set(classes "")
  foreach(kind "Audio Module Class" "Component Controller Class")
    if(kind STREQUAL "Audio Module Class")
      set(cid ${component_cid})
    else()
      set(cid ${controller_cid})
      string(APPEND classes ",\n")
    endif()
    string(APPEND classes "    {\n      \"CID\": \"${cid}\",\n      \"Category\": \"${kind}\",\n      \"Name\": \"${name}\",\n"
      "      \"Vendor\": \"${vendor}\",\n      \"Version\": \"${version}\",\n      \"SDKVersion\": \"VST 3.7.2\",\n"
      "      \"Sub Categories\": [${sub_categories_json}],\n      \"Class Flags\": ${class_flags},\n"
      "      \"Cardinality\": 2147483647,\n      \"Snapshots\": []\n    }")
  endforeach()

  file(WRITE "${out_file}.in"
    "{\n  \"Name\": \"${name}\",\n  \"Version\": \"${version}\",\n  \"Factory Info\": {\n"
    "    \"Vendor\": \"${vendor}\",\n    \"URL\": \"${website}\",\n    \"E-Mail\": \"${email}\",\n"
    "    \"Flags\": {\n      \"Unicode\": true,\n      \"Classes Discardable\": false,\n"
    "      \"Component Non Discardable\": false\n    }\n  },\n  \"Compatibility\": [],\n"
    "  \"Classes\": [\n${classes}\n  ]\n}\n")
  # Rewritten only when its content changes, so bundles are not touched by every configure.
  configure_file("${out_file}.in" "${out_file}" COPYONLY)
endfunction()
