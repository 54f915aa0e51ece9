// Sanitized builds only. The tool handles a failed allocation itself (exit status 4 for
// the input, a decode without destination for a segment), so the sanitizer's allocator
// must return null like the plain one instead of stopping the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
