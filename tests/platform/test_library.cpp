// A tiny shared library that the dynamic-loading tests load by its Windows name.
extern "C" __attribute__((visibility("default"))) int platformTestAnswer() { return 42; }
