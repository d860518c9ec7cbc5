/* Loads an installed SANE backend the way the dll meta-backend does (dlopen, then the
 * sane_<backend>_* entries), lists its devices, calibrates the first one with its calibrate
 * button when it says it needs calibration, scans one page and writes it as a PNM file.
 * Usage: sane_backend_check BACKEND_FILE BACKEND_NAME OUTPUT.pnm
 * Exit 0 when a whole page came, 1 otherwise (the reason on stderr). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sane/sane_api.h"

/* Drives one backend through a full scan session: the entries are resolved by name, the backend is
   initialised, and its first listed device is opened, calibrated if it asks for it, and read into
   memory. The library handle and name prefix are shared with the symbol lookup, so main sets both
   before its first lookup. The page is kept in memory until the byte count matches the announced
   parameters, so a short or overlong scan leaves no output file. Each failing step prints its
   reason and ends the program with a non-zero code. */
static void* library;
static char prefix[64];

/* Exits the process when the symbol is missing, so callers use the result without a null check.
   With prefix "abc", "init" becomes sane_abc_init. The longest name used here, with a full
   63-character prefix, needs 91 bytes and fits the buffer. */
static void* entry(const char* name) {
  char symbol[128];
  snprintf(symbol, sizeof symbol, "sane_%s_%s", prefix, name);
  void* address = dlsym(library, symbol);
  if (!address) {
    fprintf(stderr, "sane_backend_check: the backend exports no %s\n", symbol);
    exit(1);
  }
  return address;
}

/* Returns 1 so main can report and leave in one statement; main also passes a status of its own
   choosing for failures that did not come from the backend. */
static int failed(const char* what, SANE_Status status) {
  fprintf(stderr, "sane_backend_check: %s: status %d\n", what, (int)status);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: sane_backend_check BACKEND_FILE BACKEND_NAME OUTPUT.pnm\n");
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "sane_backend_check: %s\n", dlerror());
    return 1;
  }
  snprintf(prefix, sizeof prefix, "%s", argv[2]);
  SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback) = entry("init");
  void (*exit_backend)(void) = entry("exit");
  SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool) = entry("get_devices");
  SANE_Status (*open_device)(SANE_String_Const, SANE_Handle*) = entry("open");
  void (*close_device)(SANE_Handle) = entry("close");
  const SANE_Option_Descriptor* (*describe)(SANE_Handle, SANE_Int) = entry("get_option_descriptor");
  SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) =
      entry("control_option");
  SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*) = entry("get_parameters");
  SANE_Status (*start)(SANE_Handle) = entry("start");
  SANE_Status (*read_data)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = entry("read");
  void (*cancel)(SANE_Handle) = entry("cancel");

  SANE_Int version = 0;
  SANE_Status status = init(&version, NULL);
  if (status != SANE_STATUS_GOOD) return failed("sane_init", status);
  const SANE_Device** devices = NULL;
  /* SANE_TRUE restricts the list to local devices; the list ends with a null pointer, so a null
     first element means it is empty. */
  status = get_devices(&devices, SANE_TRUE);
  if (status != SANE_STATUS_GOOD) return failed("sane_get_devices", status);
  if (!devices || !devices[0]) {
    fprintf(stderr, "sane_backend_check: the backend lists no device\n");
    return 1;
  }
  printf("device %s: %s %s (%s)\n", devices[0]->name, devices[0]->vendor, devices[0]->model,
         devices[0]->type);
  SANE_Handle handle = NULL;
  status = open_device(devices[0]->name, &handle);
  if (status != SANE_STATUS_GOOD) return failed("sane_open", status);

  SANE_Int count = 0;
  /* Option 0 holds the number of options, itself included, hence the search from 1 to count - 1. */
  control(handle, 0, SANE_ACTION_GET_VALUE, &count, NULL);
  /* -1 marks an option that was not found; a match is at least 1. */
  SANE_Int needs = -1, calibrate = -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* option = describe(handle, i);
    if (!option || !option->name) continue;
    if (strcmp(option->name, SANE_NAME_NEEDS_CALIBRATION) == 0) needs = i;
    if (strcmp(option->name, SANE_NAME_CALIBRATE) == 0) calibrate = i;
  }
  /* Stays false when the backend has no such option, which skips calibration. */
  SANE_Bool needed = SANE_FALSE;
  if (needs > 0) control(handle, needs, SANE_ACTION_GET_VALUE, &needed, NULL);
  if (needed) {
    if (calibrate < 0) {
      fprintf(stderr, "sane_backend_check: calibration needed but no calibrate button\n");
      return 1;
    }
    /* A button carries no value, so the data pointer is null. */
    status = control(handle, calibrate, SANE_ACTION_SET_VALUE, NULL, NULL);
    if (status != SANE_STATUS_GOOD) return failed("calibrate", status);
    printf("calibrated\n");
  }

  status = start(handle);
  if (status != SANE_STATUS_GOOD) return failed("sane_start", status);
  SANE_Parameters p;
  /* Asked after the start, because before it the parameters are only an estimate. */
  status = get_parameters(handle, &p);
  if (status != SANE_STATUS_GOOD) return failed("sane_get_parameters", status);
  /* The cast makes the multiplication run in long rather than int. */
  const long expected = (long)p.bytes_per_line * p.lines;
  /* Asking for at least one byte keeps a null result meaning a failed allocation; a line count of
     -1, SANE's unknown height, is refused below. */
  unsigned char* page = malloc(expected > 0 ? (size_t)expected : 1);
  if (p.lines <= 0 || !page) return failed("page size", SANE_STATUS_NO_MEM);
  long got = 0;
  for (;;) {
    SANE_Int length = 0;
    /* At most 65536 bytes are requested at once: 100000 expected bytes give a first request of
       65536 and, if that is filled, a second of 34464. */
    const SANE_Int room = expected - got > 65536 ? 65536 : (SANE_Int)(expected - got);
    status = read_data(handle, page + got, room > 0 ? room : 1, &length);
    if (status == SANE_STATUS_EOF) break;
    if (status != SANE_STATUS_GOOD) return failed("sane_read", status);
    got += length;
    if (got > expected) break;
  }
  cancel(handle);
  close_device(handle);
  exit_backend();
  if (got != expected) {
    fprintf(stderr, "sane_backend_check: %ld bytes came, the parameters promised %ld\n", got,
            expected);
    return 1;
  }
  FILE* out = fopen(argv[3], "wb");
  if (!out) return failed("cannot write the output file", SANE_STATUS_IO_ERROR);
  const int rgb = p.format == SANE_FRAME_RGB;
  if (p.depth == 1) {
    fprintf(out, "P4\n%d %d\n", p.pixels_per_line, p.lines);
  } else {
    /* Depth 8 gives a maximum value of 255; the bitmap header above has no such field. */
    fprintf(out, "P%c\n%d %d\n%d\n", rgb ? '6' : '5', p.pixels_per_line, p.lines,
            (1 << p.depth) - 1);
  }
  const int written = fwrite(page, 1, (size_t)got, out) == (size_t)got;
  /* fclose comes first so that it runs even after a short write, and because buffered data may
     fail only when flushed. */
  if (fclose(out) != 0 || !written) return failed("writing the output file", SANE_STATUS_IO_ERROR);
  printf("page %dx%d, %d bit%s, %ld bytes\n", p.pixels_per_line, p.lines, p.depth,
         rgb ? " RGB" : "", got);
  free(page);
  return 0;
}
