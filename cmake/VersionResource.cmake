# The version resource (VERSIONINFO) of a shipped Windows binary, from the project's
# version, so that Explorer, installers and crash reports read the same version as the
# package name. Extra resource lines (the opener's manifest) go in through ARGN.
#   tavimero_version_resource(<target> <description> [resource lines...])
set(TAVIMERO_COMPANY "Orvanel")
set(TAVIMERO_COPYRIGHT "Copyright (C) 2026 Orvanel")
set(TAVIMERO_PRODUCT "Tavimero Photo")
set(TAVIMERO_DLL_DESCRIPTION "Tavimero Photo native layer (RAW decoding, tethering, desktop services)")
set(TAVIMERO_OPENER_DESCRIPTION "Tavimero Photo open-request forwarder")

function(tavimero_version_resource target description)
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
  list(JOIN ARGN "\n" TAVIMERO_EXTRA_RESOURCES)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
