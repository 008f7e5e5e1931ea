// A shared library that is not the application: it has no entry point.
extern "C" int quorvane_something_else() {
    return 42;
}
