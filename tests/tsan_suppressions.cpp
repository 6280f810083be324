// Linked into every test program of the ThreadSanitizer build.
//
// Debian's cpp-httplib is a prebuilt, uninstrumented library: ThreadSanitizer cannot see the atomics it
// synchronises its own worker threads with, and so reports races between those threads that are not there.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
