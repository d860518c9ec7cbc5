// The TWAIN binary interface both sides of the link speak (the data source and a host such as
// the scan tool): scalar types, structures with their 2-byte packing, the entry points' calling
// convention, and the constants of the triplets, capabilities and containers we handle.
#pragma once

#include <cstddef>
#include <cstdint>

// The calling convention of the TWAIN entry points (DS_Entry, DSM_Entry): Pascal/stdcall on
// 32-bit Windows, the C convention elsewhere.
#if defined(_WIN32)
#define TWAIN_CALL __stdcall
#else
#define TWAIN_CALL
#endif

namespace twain {

using TW_INT8 = int8_t;
using TW_UINT8 = uint8_t;
using TW_INT16 = int16_t;
using TW_UINT16 = uint16_t;
using TW_BOOL = uint16_t;
// 32-bit on every platform: an 8-byte long would break every 64-bit host.
using TW_INT32 = int32_t;
using TW_UINT32 = uint32_t;
using TW_HANDLE = void*;
using TW_MEMREF = void*;

// Fixed-size text fields: zero-terminated inside the array, but a host may fill them whole.
using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)

// Signed 16.16 fixed point: the value is Whole + Frac / 65536. Frac is unsigned and adds upwards
// even below zero, so 8.5 is Whole 8, Frac 32768, while -1.5 is Whole -2, Frac 32768.
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};

// Edges, not sizes, in the unit ICAP_UNITS names. The order is left, top, right, bottom, whereas
// ScanParams keeps top, left, bottom, right in hundredths of an inch, so convert by name and never
// by position.
struct TW_FRAME {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
};

struct TW_VERSION {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
};

// The 2-byte packing matters here: the 42-byte Version ends at offset 46, the two protocol numbers
// at 50, and SupportedGroups follows at once. Natural alignment would move it to 52 and shift the
// names behind it.
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
};

// hContainer is a memory handle, not a pointer: it has to be locked before its bytes are read, and
// ConType (a TWON_ value) tells which container layout they have.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};

// Item is a 32-bit slot whatever ItemType says. A TWTY_FIX32 value travels as the four raw bytes
// of a TW_FIX32, not as a number converted to an integer.
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};

// ItemList is the start of NumItems packed items, so the block is allocated as 14 bytes plus the
// items: three TWTY_UINT16 values need 14 + 3 * 2 = 20. CurrentIndex and DefaultIndex are
// zero-based positions in the list, not values.
struct TW_ENUMERATION {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  TW_UINT8 ItemList[1];
};

// The five value slots are read by ItemType as in TW_ONEVALUE; for TWTY_FIX32 they hold
// fixed-point bits, so integer arithmetic on them gives wrong steps.
struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
};

struct TW_USERINTERFACE {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
};

// The host passes its window-system message in pEvent; the source answers in TWMessage, with
// MSG_NULL when it has nothing to tell.
struct TW_EVENT {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};

// Count is unsigned, so the protocol's "more pages, number unknown" value of -1 arrives as 0xFFFF
// and must not be taken for a real count.
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 Reserved;
};

struct TW_STATUS {
  TW_UINT16 ConditionCode;
  TW_UINT16 Reserved;
};

// BitsPerPixel covers all samples together: 24-bit colour has three SamplesPerPixel with 8 in the
// first three BitsPerSample entries. The array has eight entries however many are used.
struct TW_IMAGEINFO {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};

struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
};

struct TW_SETUPMEMXFER {
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
};

// 256 + 2 + 2 = 260 bytes; the name has a fixed place in the record, so a path has to fit in 255
// characters and its zero.
struct TW_SETUPFILEXFER {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};

// Flags decides how TheMem is read: TWMF_POINTER makes it an address, TWMF_HANDLE a handle to lock
// first. The TWMF_ owner bit tells which side releases it.
struct TW_MEMORY {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
};

// One strip of a memory transfer. The 2-byte Compression and six 32-bit fields put Memory at
// offset 26, where only the 2-byte packing keeps it. BytesPerRow may exceed the pixel bytes of
// Columns because of row padding.
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
};

// What a source manager hands a source with DAT_ENTRYPOINT: its own entry and its memory
// functions (held here as addresses; the source gives DSM_Entry its type where it calls it).
struct TW_ENTRYPOINT {
  // Four bytes even on 64-bit hosts, with the first address directly behind it at offset 4 rather
  // than 8.
  TW_UINT32 Size;
  TW_MEMREF DSM_Entry;
  TW_MEMREF DSM_MemAllocate;
  TW_MEMREF DSM_MemFree;
  TW_MEMREF DSM_MemLock;
  TW_MEMREF DSM_MemUnlock;
};

#pragma pack(pop)

// Records that hold a handle or pointer grow with the host's word size, so their checks are
// written in terms of it: TW_CAPABILITY is 8 bytes on a 32-bit build and 12 on a 64-bit one.
inline constexpr std::size_t kPointerSize = sizeof(void*);
static_assert(sizeof(TW_FIX32) == 4);
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_CAPABILITY) == 4 + kPointerSize);
static_assert(sizeof(TW_ONEVALUE) == 6);
// The offset is checked instead of sizeof, because the one-item array and the packing round sizeof
// up to 16, which is the wrong base for working out an allocation.
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14);
static_assert(sizeof(TW_RANGE) == 22);
static_assert(sizeof(TW_USERINTERFACE) == 4 + kPointerSize);
static_assert(offsetof(TW_EVENT, TWMessage) == kPointerSize);
static_assert(sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_SETUPFILEXFER) == 260);
static_assert(sizeof(TW_MEMORY) == 8 + kPointerSize);
static_assert(offsetof(TW_IMAGEMEMXFER, Memory) == 26);
static_assert(offsetof(TW_ENTRYPOINT, DSM_Entry) == 4);
// 24 bytes on a 32-bit build, 44 on a 64-bit one; padding after Size would make it 48.
static_assert(sizeof(TW_ENTRYPOINT) == 4 + 5 * kPointerSize);

// Data groups.
inline constexpr TW_UINT32 DG_CONTROL = 0x1;
// Groups are bits, so SupportedGroups can carry several: control and image together are 0x3.
inline constexpr TW_UINT32 DG_IMAGE = 0x2;

// Data argument types.
inline constexpr TW_UINT16 DAT_NULL = 0x0;
inline constexpr TW_UINT16 DAT_CAPABILITY = 0x1;
inline constexpr TW_UINT16 DAT_EVENT = 0x2;
inline constexpr TW_UINT16 DAT_IDENTITY = 0x3;
inline constexpr TW_UINT16 DAT_PARENT = 0x4;
inline constexpr TW_UINT16 DAT_PENDINGXFERS = 0x5;
inline constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x6;
inline constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x7;
inline constexpr TW_UINT16 DAT_STATUS = 0x8;
inline constexpr TW_UINT16 DAT_USERINTERFACE = 0x9;
inline constexpr TW_UINT16 DAT_XFERGROUP = 0xA;
inline constexpr TW_UINT16 DAT_CALLBACK = 0x10;
inline constexpr TW_UINT16 DAT_ENTRYPOINT = 0x403;
// The 0x1xx arguments belong to DG_IMAGE; the control arguments above go with DG_CONTROL. The pair
// has to match for a triplet to be recognised.
inline constexpr TW_UINT16 DAT_IMAGEINFO = 0x101;
inline constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x102;
inline constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x103;
inline constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x104;
inline constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x105;
inline constexpr TW_UINT16 DAT_CIECOLOR = 0x106;
inline constexpr TW_UINT16 DAT_GRAYRESPONSE = 0x107;
inline constexpr TW_UINT16 DAT_RGBRESPONSE = 0x108;
inline constexpr TW_UINT16 DAT_JPEGCOMPRESSION = 0x109;
inline constexpr TW_UINT16 DAT_PALETTE8 = 0x10A;

// Messages.
inline constexpr TW_UINT16 MSG_NULL = 0x0;
inline constexpr TW_UINT16 MSG_GET = 0x1;
inline constexpr TW_UINT16 MSG_GETCURRENT = 0x2;
inline constexpr TW_UINT16 MSG_GETDEFAULT = 0x3;
inline constexpr TW_UINT16 MSG_SET = 0x6;
inline constexpr TW_UINT16 MSG_RESET = 0x7;
inline constexpr TW_UINT16 MSG_QUERYSUPPORT = 0x8;
// This message and MSG_CLOSEDSREQ run the other way, from source to host: the host finds them in
// TW_EVENT::TWMessage or receives them through its registered callback.
inline constexpr TW_UINT16 MSG_XFERREADY = 0x101;
inline constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x102;
inline constexpr TW_UINT16 MSG_OPENDSM = 0x301;
inline constexpr TW_UINT16 MSG_CLOSEDSM = 0x302;
inline constexpr TW_UINT16 MSG_OPENDS = 0x401;
inline constexpr TW_UINT16 MSG_CLOSEDS = 0x402;
inline constexpr TW_UINT16 MSG_USERSELECT = 0x403;
inline constexpr TW_UINT16 MSG_DISABLEDS = 0x501;
inline constexpr TW_UINT16 MSG_ENABLEDS = 0x502;
inline constexpr TW_UINT16 MSG_ENABLEDSUIONLY = 0x503;
inline constexpr TW_UINT16 MSG_PROCESSEVENT = 0x601;
// Sent with DAT_PENDINGXFERS after a transfer; the Count that comes back tells the host whether
// another page waits.
inline constexpr TW_UINT16 MSG_ENDXFER = 0x701;
inline constexpr TW_UINT16 MSG_REGISTER_CALLBACK = 0x902;

// Return codes.
inline constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Says only that the call failed; the host fetches the reason, a TWCC_ code, with DAT_STATUS.
inline constexpr TW_UINT16 TWRC_FAILURE = 1;
// The call was carried out, but not exactly as asked, for instance with a value rounded to a
// supported one, so the host should read the setting back.
inline constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
inline constexpr TW_UINT16 TWRC_CANCEL = 3;
// This code and the next answer MSG_PROCESSEVENT: with TWRC_DSEVENT the source has consumed the
// message, with TWRC_NOTDSEVENT the host must dispatch it itself.
inline constexpr TW_UINT16 TWRC_DSEVENT = 4;
inline constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
// The success code of a finished image transfer. A memory transfer returns TWRC_SUCCESS for the
// earlier strips and this one with the last.
inline constexpr TW_UINT16 TWRC_XFERDONE = 6;

// Condition codes.
inline constexpr TW_UINT16 TWCC_SUCCESS = 0;
inline constexpr TW_UINT16 TWCC_BUMMER = 1;
inline constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
inline constexpr TW_UINT16 TWCC_NODS = 3;
inline constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
inline constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
inline constexpr TW_UINT16 TWCC_BADCAP = 6;
inline constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
inline constexpr TW_UINT16 TWCC_BADVALUE = 10;
inline constexpr TW_UINT16 TWCC_SEQERROR = 11;
inline constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
inline constexpr TW_UINT16 TWCC_DENIED = 16;
inline constexpr TW_UINT16 TWCC_PAPERJAM = 20;
inline constexpr TW_UINT16 TWCC_PAPERDOUBLEFEED = 21;
inline constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;

// Capabilities.
inline constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
inline constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
inline constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
inline constexpr TW_UINT16 ICAP_UNITS = 0x0102;
inline constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
inline constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
inline constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
inline constexpr TW_UINT16 CAP_SUPPORTEDCAPS = 0x1005;
inline constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
inline constexpr TW_UINT16 CAP_INDICATORS = 0x100B;
inline constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100E;
inline constexpr TW_UINT16 CAP_DEVICEONLINE = 0x100F;
inline constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
inline constexpr TW_UINT16 ICAP_IMAGEFILEFORMAT = 0x110C;
inline constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
inline constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
inline constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
inline constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
inline constexpr TW_UINT16 ICAP_BITORDER = 0x111C;
inline constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111F;
inline constexpr TW_UINT16 ICAP_PLANARCHUNKY = 0x1120;
inline constexpr TW_UINT16 ICAP_BITDEPTH = 0x112B;
inline constexpr TW_UINT16 ICAP_UNDEFINEDIMAGESIZE = 0x112D;
inline constexpr TW_UINT16 ICAP_AUTOMATICBORDERDETECTION = 0x1150;
inline constexpr TW_UINT16 ICAP_AUTOMATICDESKEW = 0x1151;

// Containers and item types.
inline constexpr TW_UINT16 TWON_ARRAY = 3;
// The container number selects the structure behind hContainer: this one TW_ENUMERATION, the next
// two TW_ONEVALUE and TW_RANGE.
inline constexpr TW_UINT16 TWON_ENUMERATION = 4;
inline constexpr TW_UINT16 TWON_ONEVALUE = 5;
inline constexpr TW_UINT16 TWON_RANGE = 6;
inline constexpr TW_UINT16 TWTY_INT8 = 0;
inline constexpr TW_UINT16 TWTY_INT16 = 1;
inline constexpr TW_UINT16 TWTY_INT32 = 2;
inline constexpr TW_UINT16 TWTY_UINT8 = 3;
inline constexpr TW_UINT16 TWTY_UINT16 = 4;
inline constexpr TW_UINT16 TWTY_UINT32 = 5;
inline constexpr TW_UINT16 TWTY_BOOL = 6;
inline constexpr TW_UINT16 TWTY_FIX32 = 7;

// The messages MSG_QUERYSUPPORT reports as supported.
inline constexpr TW_INT32 TWQC_GET = 0x0001;
// The bits are combined: a capability that can be read but not changed gives 0x1 + 0x4 + 0x8 =
// 0xD, a fully settable one 0x1F.
inline constexpr TW_INT32 TWQC_SET = 0x0002;
inline constexpr TW_INT32 TWQC_GETDEFAULT = 0x0004;
inline constexpr TW_INT32 TWQC_GETCURRENT = 0x0008;
inline constexpr TW_INT32 TWQC_RESET = 0x0010;

// Values.
inline constexpr TW_UINT16 TWSX_NATIVE = 0;
inline constexpr TW_UINT16 TWSX_FILE = 1;
inline constexpr TW_UINT16 TWSX_MEMORY = 2;
inline constexpr TW_UINT16 TWPT_BW = 0;
inline constexpr TW_UINT16 TWPT_GRAY = 1;
inline constexpr TW_UINT16 TWPT_RGB = 2;
inline constexpr TW_UINT16 TWUN_INCHES = 0;
inline constexpr TW_UINT16 TWFF_BMP = 2;
inline constexpr TW_UINT16 TWCP_NONE = 0;
// In 1-bit rows the leftmost pixel is the highest bit of its byte.
inline constexpr TW_UINT16 TWBO_MSBFIRST = 1;
// Zero is black and the highest value white; the opposite flavour would show pages as negatives.
inline constexpr TW_UINT16 TWPF_CHOCOLATE = 0;
inline constexpr TW_UINT16 TWPC_CHUNKY = 0;
inline constexpr TW_UINT16 TWLG_USA = 13;
inline constexpr TW_UINT16 TWCY_USA = 1;
// An ownership bit to be combined with one of the next two: host-owned memory given by address is
// 0x1 | 0x8 = 0x9.
inline constexpr TW_UINT32 TWMF_APPOWNS = 0x1;
inline constexpr TW_UINT32 TWMF_POINTER = 0x8;
inline constexpr TW_UINT32 TWMF_HANDLE = 0x10;

}  // namespace twain
