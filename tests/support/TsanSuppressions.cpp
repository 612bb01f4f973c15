// Qt and the test server library are not built with ThreadSanitizer: what libQt6Core does under its
// own futex-based locks (the posted-event list, string buffers), and what cpp-httplib's worker threads
// copy and compare under theirs, looks unguarded to it. Only calls made from inside those libraries
// are let through; everything our code does stays checked. Unused in other builds.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libcpp-httplib.so.0.11\n";
}
