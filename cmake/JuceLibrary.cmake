# Compiles JUCE's module code once into a static library that the core, the
# program, the tools and the tests all link. Of the window modules it holds only what the song
# document needs (juce_gui_extra's document base, with the modules that one depends on).
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE drops its bundled codecs and image libraries; link the system ones.
pkg_check_modules(JUCE_SYSLIBS REQUIRED IMPORTED_TARGET
  flac vorbisenc vorbisfile vorbis ogg zlib libpng libjpeg)

add_library(lyrovant_juce STATIC)
target_link_libraries(lyrovant_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_dsp juce::juce_osc juce::juce_cryptography
  PUBLIC
    juce::juce_recommended_config_flags
    juce::juce_recommended_lto_flags
    PkgConfig::JUCE_SYSLIBS)

target_compile_definitions(lyrovant_juce
  PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# GCC 12 reports false -Wdangling-pointer warnings inside juce_ListenerList.h; the module code is
# not ours to fix, so the library alone is compiled quietly.
target_compile_options(lyrovant_juce PRIVATE -w $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

# Re-export what the module targets gave the library, so users see the same headers and macros.
target_include_directories(lyrovant_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:lyrovant_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(lyrovant_juce INTERFACE
  $<TARGET_PROPERTY:lyrovant_juce,COMPILE_DEFINITIONS>)
add_library(Lyrovant::juce ALIAS lyrovant_juce)

# The warnings of our own targets: JUCE's recommended set. GCC 12 reports -Wdangling-pointer
# wherever juce::ListenerList::call is inlined (its iterator records a local's address and takes it
# back before returning), so that one check is off for our code as well; GCC 13 no longer reports it.
add_library(lyrovant_warnings INTERFACE)
target_link_libraries(lyrovant_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(lyrovant_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-dangling-pointer>)

# JUCE's OpenGL module in a library of its own, linked only by the OpenGL views and what uses them:
# adding it to the library above would change every file's module defines (a full rebuild) for the
# sake of one stand-alone view. Same definitions and flags as the library above.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
add_library(lyrovant_juce_opengl STATIC ${JUCE_MODULES_DIR}/juce_opengl/juce_opengl.cpp)
target_link_libraries(lyrovant_juce_opengl PUBLIC lyrovant_juce OpenGL::GL)
target_compile_definitions(lyrovant_juce_opengl PUBLIC JUCE_MODULE_AVAILABLE_juce_opengl=1)
target_compile_options(lyrovant_juce_opengl PRIVATE -w)
add_library(Lyrovant::juce_opengl ALIAS lyrovant_juce_opengl)
