// A loadable module without the web module's entry point, for the loader's tests.
extern "C" __attribute__((visibility("default"))) int vantrel_not_a_web_host() { return 1; }
