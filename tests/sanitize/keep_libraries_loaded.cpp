// Linked into every test program of the address-sanitised build.
//
// Libraries that a system library loads for itself (the GL driver behind
// SDL's renderer, SDL's own X11 and D-Bus helpers) are unloaded again by
// dlclose. What such a library still held in its globals then looks leaked
// to LeakSanitizer, which runs at exit after the unload, and its frames read
// "<unknown module>", so no suppression can name them. Nothing is unloaded
// here: the memory stays reachable from the library's globals, and a leak
// inside a system library still shows that library's name.
extern "C" int dlclose(void* handle) {
    (void)handle;
    return 0;
}
