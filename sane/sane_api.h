// The SANE 1.0 application programming interface: the types, status codes, option descriptors
// and entry points a SANE backend exports, written from the public standard. Frontends and the
// dynamic-loading meta-backend use this exact binary layout, so nothing here may change.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SANE_CURRENT_MAJOR 1
#define SANE_CURRENT_MINOR 0

// Packs major, minor and build into bits 24-31, 16-23 and 0-15. Version 1.0 with build 3 gives
// 0x01000003; larger parts are cut by the masks rather than spilling into a neighbour.
#define SANE_VERSION_CODE(major, minor, build)                             \
  ((((SANE_Word)(major)&0xff) << 24) | (((SANE_Word)(minor)&0xff) << 16) | \
   (((SANE_Word)(build)&0xffff) << 0))
// The mask after the shift drops the neighbouring fields and also any sign bits that the shift of
// a negative word brings in.
#define SANE_VERSION_MAJOR(code) ((((SANE_Word)(code)) >> 24) & 0xff)
#define SANE_VERSION_MINOR(code) ((((SANE_Word)(code)) >> 16) & 0xff)
#define SANE_VERSION_BUILD(code) ((((SANE_Word)(code)) >> 0) & 0xffff)

#define SANE_FALSE 0
#define SANE_TRUE 1

typedef unsigned char SANE_Byte;
typedef int SANE_Word;
// A boolean is a full word, not a byte, so the value buffer of a boolean option must hold
// sizeof(SANE_Word) bytes.
typedef SANE_Word SANE_Bool;
typedef SANE_Word SANE_Int;
typedef char SANE_Char;
typedef SANE_Char* SANE_String;
typedef const SANE_Char* SANE_String_Const;
typedef void* SANE_Handle;
typedef SANE_Word SANE_Fixed;

// Fixed-point values: 16 fractional bits.
#define SANE_FIXED_SCALE_SHIFT 16
// The cast cuts toward zero instead of rounding: 25.4 becomes 1664614.4 and is stored as 1664614.
// Code that converts back to a coarser unit has to round to recover its value. With a 32-bit word,
// magnitudes from 32768 upward do not fit.
#define SANE_FIX(v) ((SANE_Word)((v) * (1 << SANE_FIXED_SCALE_SHIFT)))
#define SANE_UNFIX(v) ((double)(v) / (1 << SANE_FIXED_SCALE_SHIFT))

// Enumerators without a value count up from 0, so EOF is 5 and NO_MEM is 10. Inserting one in the
// middle would renumber those after it for frontends already built.
typedef enum {
  SANE_STATUS_GOOD = 0,
  SANE_STATUS_UNSUPPORTED,
  SANE_STATUS_CANCELLED,
  SANE_STATUS_DEVICE_BUSY,
  SANE_STATUS_INVAL,
  SANE_STATUS_EOF,
  SANE_STATUS_JAMMED,
  SANE_STATUS_NO_DOCS,
  SANE_STATUS_COVER_OPEN,
  SANE_STATUS_IO_ERROR,
  SANE_STATUS_NO_MEM,
  SANE_STATUS_ACCESS_DENIED
} SANE_Status;

typedef enum {
  SANE_TYPE_BOOL = 0,
  SANE_TYPE_INT,
  SANE_TYPE_FIXED,
  SANE_TYPE_STRING,
  SANE_TYPE_BUTTON,
  SANE_TYPE_GROUP
} SANE_Value_Type;

typedef enum {
  SANE_UNIT_NONE = 0,
  SANE_UNIT_PIXEL,
  SANE_UNIT_BIT,
  SANE_UNIT_MM,
  SANE_UNIT_DPI,
  SANE_UNIT_PERCENT,
  SANE_UNIT_MICROSECOND
} SANE_Unit;

typedef struct {
  SANE_String_Const name;
  SANE_String_Const vendor;
  SANE_String_Const model;
  SANE_String_Const type;
} SANE_Device;

// Capability bits are combined with OR in a descriptor's `cap`. Clients change an option only if
// SOFT_SELECT is set; SOFT_DETECT means its value can be read by software.
#define SANE_CAP_SOFT_SELECT (1 << 0)
#define SANE_CAP_HARD_SELECT (1 << 1)
#define SANE_CAP_SOFT_DETECT (1 << 2)
#define SANE_CAP_EMULATED (1 << 3)
#define SANE_CAP_AUTOMATIC (1 << 4)
#define SANE_CAP_INACTIVE (1 << 5)
#define SANE_CAP_ADVANCED (1 << 6)

// Activity is the absence of a bit, so a `cap` of 0, as group headings have, counts as active but
// not as settable.
#define SANE_OPTION_IS_ACTIVE(cap) (((cap)&SANE_CAP_INACTIVE) == 0)
#define SANE_OPTION_IS_SETTABLE(cap) (((cap)&SANE_CAP_SOFT_SELECT) != 0)

// Result bits of a set call, combined with OR: the value was adjusted, the descriptors must be
// read again, or the scan parameters must be read again.
#define SANE_INFO_INEXACT (1 << 0)
#define SANE_INFO_RELOAD_OPTIONS (1 << 1)
#define SANE_INFO_RELOAD_PARAMS (1 << 2)

typedef enum {
  SANE_CONSTRAINT_NONE = 0,
  SANE_CONSTRAINT_RANGE,
  SANE_CONSTRAINT_WORD_LIST,
  SANE_CONSTRAINT_STRING_LIST
} SANE_Constraint_Type;

// Bounds are inclusive and use the option's own representation, so a SANE_TYPE_FIXED option has
// fixed-point bounds. A `quant` of 0 means that no step is imposed.
typedef struct {
  SANE_Word min;
  SANE_Word max;
  SANE_Word quant;
} SANE_Range;

typedef struct {
  SANE_String_Const name;
  SANE_String_Const title;
  SANE_String_Const desc;
  SANE_Value_Type type;
  SANE_Unit unit;
  // Counted in bytes. For a string this is the whole buffer including the terminating NUL, so
  // "Lineart" needs 8.
  SANE_Int size;
  SANE_Int cap;
  SANE_Constraint_Type constraint_type;
  // `constraint_type` tells which member is valid; with SANE_CONSTRAINT_NONE none of them may be
  // read. The descriptor holds only a pointer, so the list or range must outlive it.
  union {
    const SANE_String_Const* string_list;  // NULL-terminated
    const SANE_Word* word_list;            // first element is the count
    const SANE_Range* range;
  } constraint;
} SANE_Option_Descriptor;

typedef enum { SANE_ACTION_GET_VALUE = 0, SANE_ACTION_SET_VALUE, SANE_ACTION_SET_AUTO } SANE_Action;

typedef enum {
  SANE_FRAME_GRAY,
  SANE_FRAME_RGB,
  SANE_FRAME_RED,
  SANE_FRAME_GREEN,
  SANE_FRAME_BLUE
} SANE_Frame;

typedef struct {
  SANE_Frame format;
  SANE_Bool last_frame;
  // Counts the bytes of one row as delivered by sane_read. At depth 1 it is the packed size, so it
  // cannot be derived from the pixel count alone.
  SANE_Int bytes_per_line;
  SANE_Int pixels_per_line;
  SANE_Int lines;  // -1 when unknown in advance
  SANE_Int depth;
} SANE_Parameters;

#define SANE_MAX_USERNAME_LEN 128
#define SANE_MAX_PASSWORD_LEN 128

typedef void (*SANE_Auth_Callback)(SANE_String_Const resource, SANE_Char* username,
                                   SANE_Char* password);

// The well-known option names and values.
#define SANE_NAME_NUM_OPTIONS ""
#define SANE_NAME_SCAN_MODE "mode"
#define SANE_NAME_SCAN_SOURCE "source"
#define SANE_NAME_SCAN_RESOLUTION "resolution"
#define SANE_NAME_SCAN_TL_X "tl-x"
#define SANE_NAME_SCAN_TL_Y "tl-y"
#define SANE_NAME_SCAN_BR_X "br-x"
#define SANE_NAME_SCAN_BR_Y "br-y"
#define SANE_NAME_BRIGHTNESS "brightness"
#define SANE_NAME_CONTRAST "contrast"
#define SANE_NAME_CALIBRATE "calibrate"
#define SANE_NAME_NEEDS_CALIBRATION "needs-calibration"
#define SANE_VALUE_SCAN_MODE_COLOR "Color"
#define SANE_VALUE_SCAN_MODE_GRAY "Gray"
#define SANE_VALUE_SCAN_MODE_LINEART "Lineart"

// The entry points. A backend exports each as sane_<backend>_<name> for the meta-backend and
// under the plain name for a frontend that links one backend directly.
SANE_Status sane_init(SANE_Int* version_code, SANE_Auth_Callback authorize);
void sane_exit(void);
SANE_Status sane_get_devices(const SANE_Device*** device_list, SANE_Bool local_only);
SANE_Status sane_open(SANE_String_Const devicename, SANE_Handle* handle);
void sane_close(SANE_Handle handle);
const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle handle, SANE_Int option);
// The direction of `value` depends on the action: a get writes to it, while a set reads it and may
// write back the value really used. `info` may be null.
SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                void* value, SANE_Int* info);
SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* params);
SANE_Status sane_start(SANE_Handle handle);
// May deliver fewer bytes than `max_length` and need not stop at a row boundary, so callers loop
// until the status is no longer GOOD.
SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length);
void sane_cancel(SANE_Handle handle);
SANE_Status sane_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking);
SANE_Status sane_get_select_fd(SANE_Handle handle, SANE_Int* fd);
SANE_String_Const sane_strstatus(SANE_Status status);

#ifdef __cplusplus
}
#endif
