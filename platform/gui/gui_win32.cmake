# The GUI run time over Win32 (included by CMakeLists.txt on Windows).
add_library(qelvaro_gui STATIC
  controls_win32.cpp runtime_win32.cpp runtime_core.cpp xp_look_win32.cpp text_win32.cpp
  image_files_wic.cpp pic_box_win32.cpp html_viewer_win32.cpp browser_box_win32.cpp
  browser_presenter.cpp mouse_win32.cpp)
add_library(qelvaro::gui ALIAS qelvaro_gui)
target_include_directories(qelvaro_gui PUBLIC ${PROJECT_SOURCE_DIR})
# Windows headers stay private: the public headers controls.h and runtime.h
# do not include them (win32_access.h does, for platform/ and tests).
target_link_libraries(qelvaro_gui PUBLIC qelvaro::text qelvaro::codepage
                      PRIVATE qelvaro::browser
                      comctl32 comdlg32 shell32 windowscodecs ole32 uuid gdi32 user32)
qelvaro_warnings(qelvaro_gui)
# The wide (UTF-16) calls throughout: IDC_ARROW and friends as wide names.
target_compile_definitions(qelvaro_gui PUBLIC UNICODE _UNICODE)

# The picture box decodes with the picture library.
add_subdirectory(picture)
target_link_libraries(qelvaro_gui PRIVATE qelvaro::picture)

# The GUI test driver and the GUI tests' main (test support only).
add_subdirectory(testing)

# The GUI test runs real windows under Wine on a virtual display
# (cmake/wine-run starts one for it).
qelvaro_test(gui_test SOURCES ${QELVARO_GUI_CONTRACT_TESTS} controls_win32_test.cpp
             LIBS qelvaro::gui qelvaro::gui_testing qelvaro::picture)
if(TARGET gui_test)
  target_link_libraries(gui_test PRIVATE comctl32 gdi32 user32)
  # The picture box is tested on the picture library's fixtures.
  target_compile_definitions(gui_test PRIVATE
    QELVARO_PICTURE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/picture/testdata")
  set_tests_properties(gui_test PROPERTIES ENVIRONMENT QELVARO_WINE_DISPLAY=virtual)
endif()

# The browser box's suite (the same on Linux) and its Win32 side's tests,
# downloading from loopback servers of their own.
qelvaro_test(browser_box_test THREADS SOURCES browser_box_test.cpp browser_box_win32_test.cpp
             LIBS qelvaro::gui qelvaro::gui_testing qelvaro::browser qelvaro::test_servers)
if(TARGET browser_box_test)
  target_link_libraries(browser_box_test PRIVATE comctl32 shell32 ole32 uuid user32)
  set_tests_properties(browser_box_test PROPERTIES ENVIRONMENT QELVARO_WINE_DISPLAY=virtual)
endif()
