// Built into the helper only when it is built with AddressSanitizer (see CMakeLists.txt).
//
// GTK, WebKitGTK and the libraries below them keep allocations until the process ends, and the
// leak suppressions of the sanitizer pass (scripts/lsan-suppressions.txt) name those libraries.
// They are built without frame pointers, so the fast unwinder cuts an allocation's stack at the
// first of their frames and a suppression could not tell whose allocation it is. The helper
// therefore records whole stacks; an ASAN_OPTIONS that sets this option itself still wins. The
// sanitizer runtime looks the function up dynamically, so it is exported from the program.
extern "C" __attribute__ ((visibility ("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
