# cmake -DDEMO=qelvaro-demo.exe -DWINE_RUN=cmake/wine-run -DBUILD=build-windows
#       -DWORK=dir -P tour_in_fresh_profile.cmake
# The tour under Wine on a virtual display (qelvaro-demo.exe --tour
# WORK/pictures), then the check that the program left nothing in the
# user's profile of the Wine prefix but the MP3 it was told to save: no
# settings, no caches, no history. WinInet's own cache (INetCache) is the
# platform's: the search and the track record are requested with
# INTERNET_FLAG_NEED_FILE, which has WinInet keep them as files there
# (docs/windows.md). The MP3 is removed afterwards, so that every run starts
# from the same profile.
cmake_policy(VERSION 3.25)
set(prefix "${BUILD}/wineprefix-gui")
set(ENV{QELVARO_WINE_DISPLAY} virtual)

# The prefix exists (wine-run makes it on first use) before the profile is
# listed: the program run without its folder only prints its usage.
execute_process(COMMAND "${WINE_RUN}" "${BUILD}" "${DEMO}" --tour OUTPUT_QUIET ERROR_QUIET)

function(list_profile out)
  file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${prefix}/drive_c/users"
       "${prefix}/drive_c/users/*")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/pictures")
list_profile(before)
# The folder as the program sees it: Wine's drive Z: is the root.
string(REPLACE "/" "\\" pictures "Z:${WORK}/pictures")
execute_process(COMMAND "${WINE_RUN}" "${BUILD}" "${DEMO}" --tour "${pictures}"
                RESULT_VARIABLE status)
list_profile(after)
set(added "${after}")
list(REMOVE_ITEM added ${before})
set(cached "${added}")
list(FILTER cached INCLUDE REGEX "/AppData/Local/Microsoft/Windows/INetCache/")
list(FILTER added EXCLUDE REGEX "/AppData/Local/Microsoft/Windows/INetCache/")
foreach(path IN LISTS added)
  if(path MATCHES "\\.mp3$")
    file(REMOVE "${prefix}/drive_c/users/${path}")
  endif()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tour failed: ${status}")
endif()
list(LENGTH added count)
if(NOT count EQUAL 1 OR NOT added MATCHES "/Downloads/[^/]+\\.mp3$")
  message(FATAL_ERROR "the profile should have gained only the MP3 in Downloads; it gained: ${added}")
endif()
list(LENGTH cached cachedCount)
message(STATUS "the profile gained only ${added} (and ${cachedCount} entries of WinInet's "
               "cache); the pictures are in ${WORK}/pictures")
