# JNI headers from the installed JDK, and LibRaw with the libjpeg-turbo and zlib that it
# decodes with, all static, built from Debian's source packages by scripts/build-libraw.sh
# in the flavour of this build tree: windows (the DLL), host (the Linux library) or
# sanitize (TAVIMERO_SANITIZE: clang with AddressSanitizer and UndefinedBehaviorSanitizer).

find_program(TAVIMERO_JAVAC javac REQUIRED)
file(REAL_PATH "${TAVIMERO_JAVAC}" javac_real)
get_filename_component(jdk_home "${javac_real}/../.." ABSOLUTE)
set(TAVIMERO_JDK_HOME "${jdk_home}" CACHE PATH "JDK whose JNI headers the library compiles against")

add_library(tavimero_jni INTERFACE)
if(WIN32)
  # jni.h from the JDK, with our own machine header for Windows.
  target_include_directories(tavimero_jni SYSTEM INTERFACE
    ${CMAKE_CURRENT_LIST_DIR}/../common/jni-windows ${TAVIMERO_JDK_HOME}/include)
else()
  target_include_directories(tavimero_jni SYSTEM INTERFACE
    ${TAVIMERO_JDK_HOME}/include ${TAVIMERO_JDK_HOME}/include/linux)
endif()

# The LibRaw release that this project ships; a build that could only get an older source
# package still builds, and the test libraw.release then fails.
set(TAVIMERO_LIBRAW_RELEASE 0.22.2)

option(TAVIMERO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang)" OFF)
if(TAVIMERO_SANITIZE)
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVIMERO_SANITIZE needs clang on the host")
  endif()
  # Any report ends the process, so that no test can pass over one.
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Coverage for the fuzzer too; programs other than the fuzzer take the coverage
  # callbacks from libFuzzer's runtime without its main.
  add_compile_options(${sanitizer_flags} -fsanitize=fuzzer-no-link -g)
  add_link_options(${sanitizer_flags})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir OUTPUT_VARIABLE clang_runtime_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TAVIMERO_COVERAGE_CALLBACKS ${clang_runtime_dir}/libclang_rt.fuzzer_no_main-x86_64.a)
  link_libraries($<$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVIMERO_FUZZER>>>:${TAVIMERO_COVERAGE_CALLBACKS}>)
  set(libraw_flavour sanitize)
elseif(WIN32)
  set(libraw_flavour windows)
else()
  set(libraw_flavour host)
endif()

# The build script answers from its cache in a fraction of a second once it has built,
# so every configure asks it; a change of the script, the patches or the project's own
# sources compiled into LibRaw configures anew.
set(libraw_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-libraw.sh)
file(GLOB libraw_patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../libraw/patches/*
     ${CMAKE_CURRENT_LIST_DIR}/../libraw/sources/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${libraw_script} ${libraw_patches})
execute_process(COMMAND ${libraw_script} ${libraw_flavour}
                OUTPUT_VARIABLE libraw_output RESULT_VARIABLE libraw_status)
if(NOT libraw_status EQUAL 0)
  message(FATAL_ERROR "scripts/build-libraw.sh ${libraw_flavour} failed (${libraw_status})")
endif()
string(STRIP "${libraw_output}" libraw_output)
string(REGEX REPLACE ".*\n" "" libraw_root "${libraw_output}")
set(TAVIMERO_LIBRAW_ROOT "${libraw_root}" CACHE INTERNAL "LibRaw, libjpeg-turbo and zlib of this build")
if(NOT EXISTS "${TAVIMERO_LIBRAW_ROOT}/lib/libraw_r.a")
  message(FATAL_ERROR "no LibRaw in '${TAVIMERO_LIBRAW_ROOT}'")
endif()
file(STRINGS "${TAVIMERO_LIBRAW_ROOT}/versions" libraw_versions)
message(STATUS "Dependencies (${libraw_flavour}): ${libraw_versions}")

# Imported static libraries, so that the linker always meets each after what needs it.
find_package(Threads REQUIRED)
function(tavimero_static_dependency target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${TAVIMERO_LIBRAW_ROOT}/lib/${file}
                        INTERFACE_INCLUDE_DIRECTORIES ${TAVIMERO_LIBRAW_ROOT}/include)
  target_link_libraries(${target} INTERFACE ${ARGN})
endfunction()
tavimero_static_dependency(tavimero_zlib libz.a)
tavimero_static_dependency(tavimero_jpeg libjpeg.a)
tavimero_static_dependency(tavimero_libraw_archive libraw_r.a tavimero_jpeg tavimero_zlib Threads::Threads)

add_library(tavimero_libraw INTERFACE)
target_link_libraries(tavimero_libraw INTERFACE tavimero_libraw_archive)
if(WIN32)
  target_compile_definitions(tavimero_libraw INTERFACE LIBRAW_NODLL)
  target_link_libraries(tavimero_libraw INTERFACE ws2_32)
else()
  target_link_libraries(tavimero_libraw INTERFACE m)
  # LibRaw's own identify tool, from the same build: the tests compare with its report.
  set(TAVIMERO_RAW_IDENTIFY ${TAVIMERO_LIBRAW_ROOT}/bin/raw-identify CACHE INTERNAL "")
endif()
