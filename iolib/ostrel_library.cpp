// The shared library's own translation unit. Its load and unload entry is the toolchain's
// default, which only reports success: every piece of state is created by static
// initialisation (the graph owner) and by IO_HasScanner, and torn down by the graph owner's
// destruction at unload. The exports themselves live in ostrel_core, linked in whole.
namespace ostrel {
namespace {
[[maybe_unused]] constexpr int kLibraryAnchor = 0;
}  // namespace
}  // namespace ostrel
