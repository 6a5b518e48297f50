// LeakSanitizer suppressions of the Firebird tests (read by the leak checker of the
// address-sanitizer build; an unused function elsewhere).
//
// The embedded engine that libfbclient loads sets up ICU's one-time caches on the first
// attach and never releases them (it does not call u_cleanup); by the time the leak check
// runs at exit the engine's plug-ins are unloaded, so only the ICU frames can be named.
// Nothing of this project uses ICU, so the suppression hides none of our own leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libicuuc.so\n"; }
