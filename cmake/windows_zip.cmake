# cmake -DZIP=out.zip -DSTAGING=dir -DFILES="a.exe;b.exe;README.txt" [-DSTRIP=strip]
#       -P windows_zip.cmake
# Packs the Windows programs and their read-me, side by side at the top of
# the archive, into one zip file; the programs without their debugging
# information when STRIP is given.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
set(names "")
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(COPY_FILE "${path}" "${STAGING}/${name}")
  if(STRIP AND name MATCHES "\\.exe$")
    execute_process(COMMAND ${STRIP} --strip-debug "${STAGING}/${name}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${STRIP} cannot strip ${name}")
    endif()
  endif()
  list(APPEND names "${name}")
endforeach()
file(REMOVE "${ZIP}.tmp")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}.tmp" --format=zip ${names}
                WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${ZIP}")
endif()
file(RENAME "${ZIP}.tmp" "${ZIP}")
