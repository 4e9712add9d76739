# The build's identity beside the release's version: a build number, FILEVERSION's fourth
# field (an installer replaces a file only when that version rises), and the commit, which
# every binary, the jar's manifest and the field check carry so that a bug report names
# the sources exactly. Both come from the clone's history: the build number is the count of
# commits up to HEAD (a shallow clone counts too few: pass the number), the commit its first
# 12 hex digits, followed by ".dirty" when tracked files differ from it. A build outside a
# clone, or one that must not ask git (the reproducibility test's copies), names them:
#   -DTAVIMERO_BUILD_NUMBER=<0..65535> -DTAVIMERO_COMMIT=<text>
# Sets TAVIMERO_BUILD_NUMBER, TAVIMERO_COMMIT, TAVIMERO_FILE_VERSION (1.0.0.412) and
# TAVIMERO_VERSION_STRING (1.0.0.412+1da8ecd0a1b2).
set(TAVIMERO_BUILD_NUMBER "" CACHE STRING "FILEVERSION's fourth field; empty: the clone's commit count")
set(TAVIMERO_COMMIT "" CACHE STRING "the commit that the binaries name; empty: the clone's HEAD")

find_package(Git QUIET)
function(tavimero_git out)
  set(${out} "" PARENT_SCOPE)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} ${ARGN}
                    OUTPUT_VARIABLE value RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      set(${out} "${value}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(build_number "${TAVIMERO_BUILD_NUMBER}")
if(build_number STREQUAL "")
  tavimero_git(build_number rev-list --count HEAD)
  if(build_number STREQUAL "")
    set(build_number 0)
  endif()
endif()
if(NOT build_number MATCHES "^[0-9]+$" OR build_number GREATER 65535)
  message(FATAL_ERROR "TAVIMERO_BUILD_NUMBER must be a number from 0 to 65535, not '${build_number}'")
endif()

set(commit "${TAVIMERO_COMMIT}")
if(commit STREQUAL "")
  tavimero_git(commit rev-parse --short=12 HEAD)
  if(commit STREQUAL "")
    set(commit unknown)
  else()
    tavimero_git(changes status --porcelain --untracked-files=no)
    if(NOT changes STREQUAL "")
      string(APPEND commit ".dirty")
    endif()
    # A new commit or checkout configures again, so that the binaries never name an old one.
    tavimero_git(head_log rev-parse --path-format=absolute --git-path logs/HEAD)
    if(EXISTS "${head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
endif()
if(NOT commit MATCHES "^[0-9A-Za-z.]+$")
  message(FATAL_ERROR "TAVIMERO_COMMIT may hold letters, digits and dots only, not '${commit}'")
endif()

set(TAVIMERO_BUILD_NUMBER_VALUE ${build_number})
set(TAVIMERO_COMMIT_VALUE ${commit})
set(TAVIMERO_FILE_VERSION ${PROJECT_VERSION}.${build_number})
set(TAVIMERO_VERSION_STRING ${TAVIMERO_FILE_VERSION}+${commit})
# For scripts/package.sh, which names the jar's manifest and the SBOM after the same build.
set(TAVIMERO_VERSION_STRING_OF_BUILD ${TAVIMERO_VERSION_STRING} CACHE INTERNAL "")
message(STATUS "Tavimero build ${TAVIMERO_VERSION_STRING}")
