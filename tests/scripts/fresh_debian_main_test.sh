#!/usr/bin/env bash
# The main job on a fresh Debian 12: debootstrap's minbase (the required packages only, none of
# what a developer's or CI's machine brings) in a folder of the build tree, the tree's tracked
# files copied in, then `scripts/scan-sample.sh` inside it with chroot. The job must install
# every package it needs itself and write the sample card's PNG. The mounts live in a private
# mount namespace and end with it; the folder is removed afterwards. Needs root, debootstrap and
# the Debian mirror this machine's apt uses (about 1.5 min and 200 MB from the mirror here).
#
# Usage: fresh_debian_main_test.sh [WORK_DIR]   (default build/fresh-debian)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$root/build/fresh-debian}
start=$SECONDS

fail() {
  echo "fresh_debian_main_test: FAIL: $*" >&2
  exit 1
}
[[ $(id -u) == 0 ]] || fail "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (scripts/setup.sh linux)"
# The mirror apt already uses for the release itself.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null |
  awk '$2 == "bookworm" { print $1; exit }')
[[ -n $mirror ]] || fail "no bookworm mirror in the apt sources"

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
system=$work/system
timeout 600 debootstrap --variant=minbase bookworm "$system" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  fail "debootstrap: $(tail -3 "$work/debootstrap.log")"
dpkg-query --admindir="$system/var/lib/dpkg" -W >"$work/minbase.txt"
printf '%s\n' "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
  >"$system/etc/apt/sources.list"
cp /etc/resolv.conf "$system/etc/resolv.conf"
mkdir -p "$system/src"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$system/src"

rc=0
unshare --mount --propagation private bash -c '
  set -e
  system=$1
  mount --bind "$system" "$system"
  mount -t proc proc "$system/proc"
  mount --rbind /dev "$system/dev"
  timeout 900 chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    bash -c "cd /src && bash scripts/scan-sample.sh"
' - "$system" >"$work/scan.log" 2>&1 || rc=$?
png=$system/src/out/sample-card.png
if ((rc != 0)) || [[ $(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' ') != 89504e470d0a1a0a ]]; then
  tail -20 "$work/scan.log" >&2
  fail "scripts/scan-sample.sh on the fresh system: exit $rc, no PNG"
fi
base=$(wc -l <"$work/minbase.txt")
all=$(dpkg-query --admindir="$system/var/lib/dpkg" -W | wc -l)
echo "fresh_debian_main_test: the main job installed $((all - base)) packages on a fresh minbase" \
  "($base), built and scanned ($(stat -c %s "$png") bytes of PNG) in $((SECONDS - start)) s"
