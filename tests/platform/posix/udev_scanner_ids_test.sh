#!/usr/bin/env bash
# The udev helper that grants access for ID pairs added with ExtraDeviceIds: which pairs of a
# settings file it accepts, and that the configured rule calls it for unknown devices only.
# Usage: udev_scanner_ids_test.sh HELPER CONFIGURED_RULES_FILE
set -euo pipefail
helper=$1 rules=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WANTED_EXIT VENDOR PRODUCT -- description
  local wanted=$1 rc=0
  QUEN_UDEV_SETTINGS_ROOTS="$work/absent $work/c" QUEN_UDEV_USERS_DIR=$work/no-users \
    "$helper" "$2" "$3" || rc=$?
  if [[ $rc == "$wanted" ]]; then echo "  ok   $5"; else
    echo "  FAIL $5: exit $rc, expected $wanted" >&2
    failures=$((failures + 1))
  fi
}

# Folder and file names in any letter case, CRLF lines, blanks around the key, items separated
# by commas, blanks and tabs, short hexadecimal forms; the key counts only in section [USB].
mkdir -p "$work/c/Windows/TWAIN_32/Ostrel" "$work/c/windows/twain_32/other" "$work/c/windows/twain_32/deep/er"
printf '[Main]\r\nExtraDeviceIds=1111:2222\r\n[ usb ]\r\n extradeviceids = 04B8:0142, 3e17:1a21\t1:2,junk,0:5,12345:1\r\n' \
  >"$work/c/Windows/TWAIN_32/Ostrel/QUENUSB.INI"
printf '[USB]\nExtraDeviceIds=abcd:ef01\n' >"$work/c/windows/twain_32/other/quenusb.ini"
printf '[USB]\nExtraDeviceIds=dddd:eeee\n' >"$work/c/windows/twain_32/deep/er/quenusb.ini"
mkfifo "$work/c/windows/twain_32/fifo.ini"

check 0 04b8 0142 -- "a listed pair, written in capitals in the file"
check 0 3e17 1a21 -- "the second item, after a comma and a blank"
check 0 0001 0002 -- "a short form (1:2) is the same pair"
check 0 abcd ef01 -- "another model's settings file counts too"
check 1 04b8 0143 -- "a pair nobody listed"
check 1 1111 2222 -- "a pair under another section"
check 1 0000 0005 -- "a zero ID is no ID"
check 1 2345 0001 -- "an ID of five digits is refused"
check 1 dddd eeee -- "a file below a model folder's sub-folder is not a model's settings"
rc=0
QUEN_UDEV_SETTINGS_ROOTS= QUEN_UDEV_USERS_DIR=$work/no-users "$helper" 04b8 0142 || rc=$?
[[ $rc == 1 ]] && echo "  ok   nobody logged in: no pair is listed" ||
  { echo "  FAIL with nobody logged in: exit $rc" >&2; failures=$((failures + 1)); }
rc=0
"$helper" 04b8 2>/dev/null || rc=$?
[[ $rc == 2 ]] && echo "  ok   a wrong call is a usage error" ||
  { echo "  FAIL a wrong call: exit $rc" >&2; failures=$((failures + 1)); }

# A user may swap a file the helper found for a link or a pipe before it is read. Run as root,
# the helper must not read through the link (another user's or root's file), nor wait on the
# pipe (udev's worker would hang). A stand-in `find` reports the swapped names, as the race would.
mkdir -p "$work/race/bin" "$work/race/elsewhere"
printf '[USB]\nExtraDeviceIds=5555:6666\n' >"$work/race/elsewhere/quenusb.ini"
ln -s "$work/race/elsewhere/quenusb.ini" "$work/race/link.ini"
mkfifo "$work/race/pipe.ini"
printf '#!/bin/sh\nprintf "%%s\\n" "$RACE_FILE"\n' >"$work/race/bin/find"
chmod +x "$work/race/bin/find"
for swapped in link pipe; do
  rc=0
  RACE_FILE=$work/race/$swapped.ini PATH=$work/race/bin:$PATH QUEN_UDEV_SETTINGS_ROOTS=$work/race \
    QUEN_UDEV_USERS_DIR=$work/no-users timeout 5 "$helper" 5555 6666 || rc=$?
  [[ $rc == 1 ]] && echo "  ok   a file swapped for a $swapped is not read" ||
    { echo "  FAIL a file swapped for a $swapped: exit $rc (124: hung)" >&2; failures=$((failures + 1)); }
done

# The rule hands only devices no earlier line tagged to the installed helper, with udev's IDs.
line=$(grep -F 'PROGRAM=' "$rules" || true)
if [[ $line == 'TAG!="uaccess", PROGRAM="'/*'/quen-scanner-ids $attr{idVendor} $attr{idProduct}", TAG+="uaccess"' ]] &&
  ! grep -q '@QUEN_UDEV_HELPER@' "$rules"; then
  echo "  ok   the rule calls the helper by its installed path"
else
  echo "  FAIL the rule's helper line: $line" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
