# cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAMS="a.exe;b.exe" -P windows_imports.cmake
# The Windows programs are linked statically: each may import only DLLs
# every Windows installation has in its system folder, never a DLL of the
cmake_policy(VERSION 3.25)
# compiler's (libstdc++, libgcc, libwinpthread) or of a library.
set(system_dlls
    advapi32 comctl32 comdlg32 crypt32 gdi32 gdiplus imm32 kernel32 msvcrt ole32 oleaut32
    shell32 shlwapi user32 uxtheme version windowscodecs wininet winmm ws2_32 urlmon)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p "${program}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${program}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: ([^\r\n]+)" "\\1" dll "${line}")
    string(TOLOWER "${dll}" dll)
    string(REGEX REPLACE "\\.dll$" "" base "${dll}")
    list(APPEND found "${dll}")
    if(NOT base IN_LIST system_dlls)
      message(FATAL_ERROR "${program} imports ${dll}, which is not a system DLL")
    endif()
  endforeach()
  list(JOIN found ", " found)
  message(STATUS "${program}: ${found}")
endforeach()
