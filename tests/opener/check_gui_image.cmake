# Checks that a Windows program is a GUI-subsystem image that imports system DLLs only.
# Usage: cmake -DOBJDUMP=<objdump> -DIMAGE=<program.exe> -P check_gui_image.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed: ${status}")
endif()

if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  string(REGEX MATCH "Subsystem[^\n]*" subsystem "${headers}")
  message(FATAL_ERROR "${IMAGE} is not a Windows GUI program: ${subsystem}")
endif()

# What a MinGW program with a static C++ runtime may need from the system.
set(system_dlls kernel32.dll user32.dll shell32.dll advapi32.dll msvcrt.dll ucrtbase.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${IMAGE} imports nothing, which cannot be right")
endif()
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-crt-[a-z0-9-]+\\.dll$")
    message(FATAL_ERROR "${IMAGE} imports ${dll}, which is not a system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
