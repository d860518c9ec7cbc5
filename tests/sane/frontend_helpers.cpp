// The helper a SANE frontend links from the system's libsane besides the sane_* entries: the
// frontend test runs Debian's scanimage on the backend alone, so this stand-in supplies it.
// scanimage digests a password with it only when a backend asks for authorisation, which this
// backend never does: a call means the test's assumption broke, and it stops loudly.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void* md5_buffer(const char*, std::size_t,
                                                                   void*) {
  std::fputs("md5_buffer: the frontend asked for authorisation, which the test does not serve\n",
             stderr);
  std::abort();
}
