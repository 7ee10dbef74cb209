// ThreadSanitizer defaults for the programs of the ThreadSanitizer build: the
// first report ends the program (so that ctest sees the failure), and the
// suppressions below, each for a report that lies inside a library built
// without the sanitizer and so cannot be mended here.
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:history_size=4";
}

// called_from_lib: the sanitizer ignores the allocations, copies and locks
// that the library's own code makes. Both libraries hand memory between
// their own threads under their own synchronisation, compiled without the
// sanitizer (futexes, inlined atomics), so every such hand-over reads as a
// race between its allocation and its use or release:
//   - Qt's core and GUI libraries: a progress bar's paint event hands work
//     to Qt's own thread pool (QThreadPool, QRunnable);
//   - cpp-httplib (the test and demo servers) shares the data of its worker
//     threads.
// Code of this project is still checked, also where these libraries call it.
//
// race:QMetaObject::invokeMethod: a function posted to the GUI thread with
// QMetaObject::invokeMethod (the browser box's loads post their questions
// and progress that way) is copied into Qt's call object on the posting
// thread, inside the inlined template, and read on the GUI thread when Qt's
// event queue delivers it; the queue's lock that orders the two is inside
// libQt6Core, which the sanitizer does not see, so the hand-over reads as a
// race on the copied function.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libcpp-httplib.so\n"
         "race:QMetaObject::invokeMethod\n";
}
