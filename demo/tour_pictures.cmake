# check_tour_pictures(DIR): fails unless DIR holds every picture of the tour.
function(check_tour_pictures dir)
  foreach(name 01-window 02-search 03-details 04-save-dialog 05-replace 06-downloads)
    if(NOT EXISTS "${dir}/${name}.png")
      message(FATAL_ERROR "the tour wrote no ${dir}/${name}.png")
    endif()
  endforeach()
endfunction()
