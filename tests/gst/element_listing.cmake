# SPDX-License-Identifier: BSD-2-Clause
# gst-inspect-1.0 finds ac3krnenc from the build tree alone (GST_PLUGIN_PATH,
# a registry of its own) and lists its caps and its property.
cmake_minimum_required(VERSION 3.20)
foreach(var INSPECT PLUGIN_DIR REGISTRY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "element_listing.cmake needs -D${var}=...")
  endif()
endforeach()
unset(ENV{GST_PLUGIN_PATH_1_0})
unset(ENV{GST_REGISTRY_1_0})
set(ENV{GST_PLUGIN_PATH} "${PLUGIN_DIR}")
set(ENV{GST_REGISTRY} "${REGISTRY}")

execute_process(COMMAND "${INSPECT}" ac3krnenc
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gst-inspect-1.0 ac3krnenc failed (${rc}):\n${err}${out}")
endif()
foreach(want
    "Codec/Encoder/Audio"
    "Filename +${PLUGIN_DIR}/libgstac3krn.so"
    "SINK template: 'sink'"
    "audio/x-raw"
    "format: S16LE"
    "layout: interleaved"
    "rate: { \\(int\\)48000, \\(int\\)44100 }"
    "rate: { \\(int\\)32000, \\(int\\)24000, \\(int\\)22050, \\(int\\)16000, \\(int\\)12000, \\(int\\)11025, \\(int\\)8000 }"
    "rate: { \\(int\\)48000, \\(int\\)44100, \\(int\\)32000, \\(int\\)24000, \\(int\\)22050, \\(int\\)16000, \\(int\\)12000, \\(int\\)11025, \\(int\\)8000 }"
    "channel-mask: 0x000000000000003f"
    "channel-mask: 0x0000000000000c0f"
    "SRC template: 'src'"
    "audio/x-ac3"
    "framed: true"
    "alignment: frame"
    "channels: \\[ 1, 6 \\]"
    "bitrate +: Bit rate in kbit/s"
    "Integer. Range: 0 - 2147483647 Default: 0"
    "reduced-rates +: Take input at the half and quarter rates too"
    "Boolean. Default: false")
  if(NOT out MATCHES "${want}")
    message(FATAL_ERROR "gst-inspect-1.0 ac3krnenc does not show '${want}':\n${out}")
  endif()
endforeach()

# The registry holds no failed load of the plugin.
execute_process(COMMAND "${INSPECT}" -b OUTPUT_VARIABLE blacklist)
if(blacklist MATCHES "gstac3krn")
  message(FATAL_ERROR "the plugin is blacklisted:\n${blacklist}")
endif()
