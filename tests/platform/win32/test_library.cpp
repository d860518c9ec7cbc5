// A tiny library that the dynamic-loading tests load by name and by path.
extern "C" __declspec(dllexport) int platformTestAnswer() { return 42; }
