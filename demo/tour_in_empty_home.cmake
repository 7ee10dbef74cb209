# cmake -DDEMO=path/to/qelvaro-demo -DWORK=dir -P tour_in_empty_home.cmake
# Runs the tour in WORK with a relative folder (qelvaro-demo --tour pictures)
# and HOME set to the empty folder WORK/home, then checks that every picture
# is in WORK/pictures and that the program left nothing in the home but the
# MP3 it was told to save: no settings, no caches, no history.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "HOME=${WORK}/home" --unset=XDG_CONFIG_HOME
          --unset=XDG_DATA_HOME --unset=XDG_CACHE_HOME --unset=XDG_STATE_HOME
          QT_QPA_PLATFORM=offscreen "${DEMO}" --tour pictures
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tour failed: ${status}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/tour_pictures.cmake)
check_tour_pictures("${WORK}/pictures")
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${WORK}/home" "${WORK}/home/*")
list(LENGTH left count)
if(NOT count EQUAL 1 OR NOT left MATCHES "^[^/]+\\.mp3$")
  message(FATAL_ERROR "the home folder should hold only the MP3, it holds: ${left}")
endif()
message(STATUS "the home folder holds only ${left}")
