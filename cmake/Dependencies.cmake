# JNI headers from the installed JDK, and LibRaw: Debian's thread-safe build on the host,
# the cross-built static one (scripts/build-libraw-windows.sh) for Windows.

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

add_library(tavimero_libraw INTERFACE)
if(WIN32)
  set(TAVIMERO_LIBRAW_ROOT "" CACHE PATH "LibRaw cross-built for Windows")
  if(NOT EXISTS "${TAVIMERO_LIBRAW_ROOT}/lib/libraw_r.a")
    message(FATAL_ERROR "TAVIMERO_LIBRAW_ROOT must name the output of scripts/build-libraw-windows.sh")
  endif()
  target_include_directories(tavimero_libraw SYSTEM INTERFACE ${TAVIMERO_LIBRAW_ROOT}/include)
  target_compile_definitions(tavimero_libraw INTERFACE LIBRAW_NODLL)
  target_link_libraries(tavimero_libraw INTERFACE ${TAVIMERO_LIBRAW_ROOT}/lib/libraw_r.a ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
  target_link_libraries(tavimero_libraw INTERFACE PkgConfig::LIBRAW)
endif()
