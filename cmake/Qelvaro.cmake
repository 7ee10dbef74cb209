# Build helpers shared by every folder: warnings per target, sanitizer and
# fuzzer instrumentation, and test registration.

# -Wno-missing-field-initializers: GCC 12 warns on designated initializers
# that leave members at their defaults, which settings structs rely on.
set(QELVARO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wimplicit-fallthrough -Wmissing-declarations -Wno-missing-field-initializers)

if(QELVARO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QELVARO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QELVARO_FUZZ)
  # Libraries get coverage instrumentation; only the fuzz executables link the
  # libFuzzer driver (see qelvaro_fuzzer).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# qelvaro_library(NAME ALIAS SOURCES... ) — a static library with warnings on.
function(qelvaro_warnings target)
  target_compile_options(${target} PRIVATE ${QELVARO_WARNINGS})
endfunction()

# qelvaro_test(NAME [THREADS] SOURCES... LIBS ...) — a GoogleTest binary
# registered with ctest. THREADS marks a test whose code under test runs
# threads (loads, transfers, servers): the ThreadSanitizer build has only those.
function(qelvaro_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  if(QELVARO_FUZZ OR (QELVARO_TSAN AND NOT T_THREADS))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(QELVARO_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp)
  endif()
  if(QELVARO_TSAN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/tsan_options.cpp)
  endif()
  qelvaro_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    # Under Wine every process start is slow: one ctest test per binary,
    # whose own output lists the cases.
    add_test(NAME ${name} COMMAND ${name})
    if(QELVARO_WINE_SERVER_FIXTURE)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${QELVARO_WINE_SERVER_FIXTURE})
    endif()
  else()
    # Each case is a ctest test of its own, named after its program first
    # (gui_test.Window.IsShown...), so one program's name lists the same
    # tests here and under Wine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${name}."
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# qelvaro_fuzzer(NAME [REPLAY] SOURCES... LIBS ...) — a libFuzzer executable
# in the fuzzing build. REPLAY: in the other builds (the tests on Linux and
# under Wine, the sanitizer build) the target runs as the test NAME_replay,
# over its seed corpus fuzz/corpus/<NAME without _fuzz> and inputs made from
# it (fuzz/replay_main.cpp).
function(qelvaro_fuzzer name)
  cmake_parse_arguments(F "REPLAY" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QELVARO_FUZZ)
    if(NOT F_REPLAY OR QELVARO_TSAN)
      return()
    endif()
    string(REGEX REPLACE "_fuzz$" "" corpus ${name})
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    qelvaro_warnings(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay
             COMMAND ${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    if(QELVARO_WINE_SERVER_FIXTURE)
      set_tests_properties(${name}_replay PROPERTIES
                           FIXTURES_REQUIRED ${QELVARO_WINE_SERVER_FIXTURE})
    endif()
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  qelvaro_warnings(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# qelvaro_desktop_entry_test(NAME FILE) — desktop-file-validate must have
# nothing to say about the desktop entry FILE: no error, warning or hint.
function(qelvaro_desktop_entry_test name file)
  if(QELVARO_FUZZ)
    return()
  endif()
  find_program(QELVARO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(NOT QELVARO_DESKTOP_FILE_VALIDATE)
    message(STATUS "desktop-file-validate not found: ${name} is not checked")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${QELVARO_DESKTOP_FILE_VALIDATE} ${file})
  set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
endfunction()
