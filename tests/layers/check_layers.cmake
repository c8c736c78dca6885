# Checks that every #include "folder/..." under src/ points down the layers:
#   text            GB18030 text; the lowest floor, it includes no other folder
#   core            errors, files, settings, paths
#   net             what the libcurl transfers share
#   player          the playback engine and its clock
#   tags            what a song file's tags hold (playlist names, lyrics)
#   playlist        the playlist, list files and imports; it drives the player
#   lyrics search download mail skin   features, each on its own
#   ui              windows and widgets
#   app             program entry and wiring
# Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed_text text)
set(allowed_core core text)
set(allowed_net net core text)
set(allowed_player player core text)
set(allowed_tags tags core text)
set(allowed_playlist playlist player core text net tags)
foreach(feature lyrics search download mail skin)
  set(allowed_${feature} ${feature} core text net tags)
endforeach()
set(allowed_ui ui player playlist lyrics search download mail skin core text net tags)
set(allowed_app app ui player playlist lyrics search download mail skin core text net tags)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED allowed_${folder})
    string(APPEND faults "  src/${source}: folder ${folder} has no place in the layers\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^#include \"[^/\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" target "${line}")
    if(NOT target IN_LIST allowed_${folder})
      string(APPEND faults "  src/${source}: ${folder}/ may not include ${target}/ (${line})\n")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src")
endif()
if(faults)
  message(FATAL_ERROR "includes that point up the layers:\n${faults}")
endif()
message(STATUS "${count} source files keep to the layers")
