# The shipped Windows binaries come out byte for byte the same wherever they are built:
# no time stamp in the PE headers, no folder of the clone, the build tree or the dependency
# cache in the code or in the debug information. The debug information itself (-g) is for
# the symbol files that the package splits off the binaries; it leaves the code unchanged.
if(WIN32)
  # The build tree is usually inside the source tree: its map comes last, so that GCC,
  # which tries the last map first, picks it for the files under it. LibRaw's headers come
  # from the dependency cache, below the builder's home folder.
  set(tavimero_prefix_maps
    -ffile-prefix-map=${TAVIMERO_LIBRAW_ROOT}=/tavimero-dependencies
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/tavimero
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/tavimero-build)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-g;${tavimero_prefix_maps}>")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
