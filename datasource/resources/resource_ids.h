// Ids of the control panel's pictures, icons and cursors. The resource script names its files
// by them, the pages find the pictures by them, and the Linux build embeds the same files under
// the same ids; plain defines, so that the resource compiler reads this header too.
#pragma once

// Language buttons, 102 x 58 pixels each.
#define IDB_LANGUAGE_ENGLISH 185
#define IDB_LANGUAGE_FRENCH 697
#define IDB_LANGUAGE_SPANISH 698
#define IDB_LANGUAGE_ITALIAN 696
#define IDB_LANGUAGE_GERMAN 695
#define IDB_LANGUAGE_CHINESE_TRADITIONAL 692
#define IDB_LANGUAGE_CHINESE_SIMPLIFIED 693
#define IDB_LANGUAGE_JAPANESE 694
#define IDB_LANGUAGE_DUTCH 205
// The Language page's world map and the Information page's scanner picture.
#define IDB_WORLD_MAP 194
#define IDB_SCANNER 213

#define IDI_PROGRESS 168
#define IDI_CALIBRATION 178

#define IDC_LANGUAGE_HAND 184
#define IDC_ZOOM 893
