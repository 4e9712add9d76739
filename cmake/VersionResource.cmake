# The version resource (VERSIONINFO) of a shipped Windows binary, from the project's
# version, so that Explorer, installers and crash reports read the same version as the
# package name. Extra resource lines (the opener's manifest) go in after LINES, the files
# that they read after DEPENDS.
#   tavimero_version_resource(<target> <description> [LINES line...] [DEPENDS file...])
# windres compiles the resource on its own, into an object that the target links: the
# compile options of C and C++ are no business of the resource compiler.
set(TAVIMERO_COMPANY "Orvanel")
set(TAVIMERO_COPYRIGHT "Copyright (C) 2026 Orvanel")
set(TAVIMERO_PRODUCT "Tavimero Photo")
set(TAVIMERO_DLL_DESCRIPTION "Tavimero Photo native layer (RAW decoding, tethering, desktop services)")
set(TAVIMERO_OPENER_DESCRIPTION "Tavimero Photo open-request forwarder")
set(TAVIMERO_CHECK_DESCRIPTION "Tavimero Photo field check")

function(tavimero_version_resource target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINES;DEPENDS")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(TAVIMERO_FILE_TYPE 2)  # VFT_DLL
    set(TAVIMERO_FILE_NAME "${target}.dll")
  else()
    set(TAVIMERO_FILE_TYPE 1)  # VFT_APP
    set(TAVIMERO_FILE_NAME "${target}.exe")
  endif()
  set(TAVIMERO_INTERNAL_NAME ${target})
  set(TAVIMERO_FILE_DESCRIPTION "${description}")
  list(JOIN arg_LINES "\n" TAVIMERO_EXTRA_RESOURCES)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.res.obj)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  add_custom_command(OUTPUT ${object}
                     COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff -i ${rc} -o ${object}
                     DEPENDS ${rc} ${arg_DEPENDS}
                     COMMENT "Compiling the version resource of ${TAVIMERO_FILE_NAME}" VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})
endfunction()
