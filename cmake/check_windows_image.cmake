# Checks that a Windows image imports system DLLs only, none of those in NOT_IMPORTED (DLLs
# that it must load at run time, from the system directory), with SUBSYSTEM=gui, that it is a
# GUI-subsystem program (no console window opens), and with STACK_PROTECTED, that its code
# carries stack canaries (the symbols of the stack-protector runtime are in the image, and
# functions read the guard); with GUARDED_LIBRARIES, that functions of each library named
# (LibRaw, libjpeg-turbo, zlib) read it: a library built without the protector has none.
# No image may import a crypto-provider or registry function: the only code that runs at
# load time is the runtime's own start-up, and it must stay clear of what the loader lock
# forbids (GCC's libssp seeded its canary through CryptAcquireContextA and CryptGenRandom).
# Usage: cmake -DOBJDUMP=<objdump> -DIMAGE=<file> [-DSUBSYSTEM=gui] [-DNOT_IMPORTED=a.dll,b.dll]
#        [-DSTACK_PROTECTED=ON] [-DGUARDED_LIBRARIES=LibRaw,libjpeg-turbo,zlib] -P check_windows_image.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed: ${status}")
endif()

if(SUBSYSTEM STREQUAL "gui" AND NOT headers MATCHES "Subsystem[ \t]+00000002")
  string(REGEX MATCH "Subsystem[^\n]*" subsystem "${headers}")
  message(FATAL_ERROR "${IMAGE} is not a Windows GUI program: ${subsystem}")
endif()

if(STACK_PROTECTED)
  execute_process(COMMAND ${OBJDUMP} -t ${IMAGE} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT symbols MATCHES "__stack_chk_fail")
    message(FATAL_ERROR "${IMAGE} has no stack canaries (no __stack_chk_fail among its symbols)")
  endif()
  # The link options force the runtime's symbols into every image, so they prove nothing
  # about the code: count the functions that load the guard (through its .refptr slot, or
  # itself), each named once by its symbol.
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${IMAGE}
                  COMMAND awk "/^[0-9a-f]+ <.*>:$/ { name = $2\n next }\n/__stack_chk_guard/ && name != \"\" { print name\n name = \"\" }"
                  OUTPUT_VARIABLE guarded RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${IMAGE} failed: ${status}")
  endif()
  string(REGEX MATCHALL "<[^>\n]+>:" functions "${guarded}")
  list(LENGTH functions all_guarded)
  if(all_guarded EQUAL 0)
    message(FATAL_ERROR "${IMAGE} has no function that reads the stack guard")
  endif()
  # Each library by the names of its code: LibRaw's classes and C interface, libjpeg-turbo's
  # j-prefixed entry points and modules, zlib's inflate, deflate and checksums.
  set(pattern_LibRaw "^<_ZN?K?[0-9]*[A-Za-z_]*LibRaw|^<libraw_")
  set(pattern_libjpeg-turbo "^<_?(jpeg|jinit|jsimd|jcopy|jdiv|jround|jzero|jpeg_idct|jpeg_fdct)[a-z_0-9]*")
  set(pattern_zlib "^<(inflate|deflate|adler32|crc32|uncompress|compress|updatewindow|_tr_|zcalloc)")
  set(counts "")
  foreach(library LibRaw libjpeg-turbo zlib)
    set(count 0)
    foreach(function IN LISTS functions)
      if(function MATCHES "${pattern_${library}}")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    set(count_${library} ${count})
    string(APPEND counts " ${library} ${count}")
  endforeach()
  message(STATUS "functions that read the stack guard: ${all_guarded} (of them${counts})")
  string(REPLACE "," ";" GUARDED_LIBRARIES "${GUARDED_LIBRARIES}")
  foreach(library IN LISTS GUARDED_LIBRARIES)
    if(NOT DEFINED count_${library})
      message(FATAL_ERROR "unknown library ${library} in GUARDED_LIBRARIES")
    endif()
    if(count_${library} EQUAL 0)
      message(FATAL_ERROR "${IMAGE}: no function of ${library} reads the stack guard (built without -fstack-protector-strong)")
    endif()
  endforeach()
endif()

# What the project's images may take from Windows itself; the C++ runtime and LibRaw are
# linked in, so nothing else may appear.
set(system_dlls
  kernel32.dll user32.dll shell32.dll advapi32.dll msvcrt.dll ucrtbase.dll ws2_32.dll
  ole32.dll oleaut32.dll windowscodecs.dll propsys.dll version.dll)
string(REPLACE "," ";" NOT_IMPORTED "${NOT_IMPORTED}")
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${IMAGE} imports nothing, which cannot be right")
endif()
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(dll IN_LIST NOT_IMPORTED)
    message(FATAL_ERROR "${IMAGE} imports ${dll}, which it may only load at run time")
  endif()
  if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-[a-z0-9-]+\\.dll$")
    message(FATAL_ERROR "${IMAGE} imports ${dll}, which is not a system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

# objdump lists each imported function as "<vma> <hint> <name>" under its DLL.
string(REGEX MATCHALL "\n[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_][A-Za-z0-9_@]*" functions "${headers}")
foreach(line IN LISTS functions)
  string(REGEX REPLACE ".*[ \t]" "" function "${line}")
  if(function MATCHES "^(Crypt[A-Z][A-Za-z]*|SystemFunction036|BCryptGenRandom|Reg[A-Z][A-Za-z]*|Nt[A-Za-z]*Key|Zw[A-Za-z]*Key)$")
    message(FATAL_ERROR "${IMAGE} imports ${function}, a crypto-provider or registry function")
  endif()
endforeach()
