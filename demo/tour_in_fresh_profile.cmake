# cmake -DDEMO=qelvaro-demo.exe -DWINE_RUN=cmake/wine-run -DBUILD=build-windows
#       -DWORK=dir -P tour_in_fresh_profile.cmake
# The tour under Wine on a virtual display, in a fresh Wine prefix
# (WORK/wineprefix) whose home folder is the empty WORK/home, run in WORK
# with a relative folder: qelvaro-demo.exe --tour pictures, which must then
# hold every picture. Wine links the profile's Downloads folder to that
# home (it has no XDG download folder), so the save dialog
# proposes it, as Linux's proposes the home folder. Afterwards the home
# holds nothing but the MP3 and the profile has gained nothing but what
# WinInet keeps on its own: its cache (the search and the track record are
# requested with INTERNET_FLAG_NEED_FILE, which has WinInet keep them as
# files) and its cookie store's index (docs/windows.md). No settings of
# ours, no history.
cmake_policy(VERSION 3.25)
set(prefix "${WORK}/wineprefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/pictures")
set(ENV{QELVARO_WINE_DISPLAY} virtual)
set(ENV{QELVARO_WINE_PREFIX} "${prefix}")
set(ENV{QELVARO_WINE_HOME} "${WORK}/home")
# What Wine and fontconfig keep for the desktop goes beside the home.
set(ENV{XDG_CONFIG_HOME} "${WORK}/xdg/config")
set(ENV{XDG_DATA_HOME} "${WORK}/xdg/data")
set(ENV{XDG_CACHE_HOME} "${WORK}/xdg/cache")
set(ENV{XDG_STATE_HOME} "${WORK}/xdg/state")

# The prefix is made (wine-run makes it on first use) before the profile is
# listed: the program run without its folder only prints its usage. Making a
# prefix is the machine's set-up, not the program's journey: a second try
# when the first made none (once seen on a loaded machine), with what Wine
# said the first time.
foreach(try 1 2)
  execute_process(COMMAND "${WINE_RUN}" "${BUILD}" "${DEMO}" --tour
                  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE made)
  if(EXISTS "${prefix}/.qelvaro-ready")
    break()
  endif()
  message(WARNING "wine-run made no prefix in ${prefix} (try ${try}, status ${made}): ${said}")
endforeach()
if(NOT EXISTS "${prefix}/.qelvaro-ready")
  message(FATAL_ERROR "wine-run made no prefix in ${prefix}")
endif()

function(list_folder dir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

list_folder("${prefix}/drive_c/users" before)
# Relative to the current directory, which Wine gives the program as its
# own (on drive Z:, the root); the save dialog may change it.
execute_process(COMMAND "${WINE_RUN}" "${BUILD}" "${DEMO}" --tour pictures
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tour failed: ${status}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/tour_pictures.cmake)
check_tour_pictures("${WORK}/pictures")

list_folder("${WORK}/home" left)
list(LENGTH left count)
if(NOT count EQUAL 1 OR NOT left MATCHES "^[^/]+\\.mp3$")
  message(FATAL_ERROR "the home folder should hold only the MP3, it holds: ${left}")
endif()
list_folder("${prefix}/drive_c/users" after)
set(added "${after}")
list(REMOVE_ITEM added ${before})
set(cached "${added}")
set(wininet "/AppData/Local/Microsoft/Windows/(INetCache|INetCookies)(/|$)")
list(FILTER cached INCLUDE REGEX "${wininet}")
list(FILTER added EXCLUDE REGEX "${wininet}")
if(added)
  message(FATAL_ERROR "the profile gained more than WinInet's own files: ${added}")
endif()
list(LENGTH cached cachedCount)
message(STATUS "the home folder holds only ${left}; the profile gained only ${cachedCount} "
               "entries of WinInet's cache and cookie store")
# The prefix is large; the pictures and the home stay.
file(REMOVE_RECURSE "${prefix}")
