#!/usr/bin/env bash
# Runs scripts/setup_wine32.sh on both of its paths (a kernel that runs i386 programs itself,
# and one that needs qemu-user) against stand-ins for apt, dpkg and qemu, so that the path this
# machine does not take is still exercised: each run must finish, leave a runnable `wine` (and,
# under qemu, a preloader that execs qemu), write its stamp, and a second run must change nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../scripts/setup_wine32.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "setup_wine32_test: $*" >&2; exit 1; }

# The stand-ins: a Wine release that is installed for both architectures, an i386 architecture
# that is enabled, a recent qemu-user, and a wine32 package that holds only the loader.
stubs=$work/stubs
mkdir -p "$stubs"
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/sh
case "$*" in
  *'${Status}'*) echo "install ok installed" ;;
  *qemu-user*) echo "1:8.2.2+ds-0ubuntu1~bpo12+1" ;;
  *) echo "8.0~repack-4" ;;
esac
EOF
cat >"$stubs/dpkg" <<'EOF'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && echo i386
EOF
cat >"$stubs/flock" <<'EOF'
#!/bin/sh
shift
exec "$@"
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/sh
# Only `download` may be needed; count it so the test can see a second run does nothing.
case "$*" in
  *download*) echo x >>"$STUB_LOG"; : >wine32_8.0~repack-4_i386.deb ;;
  *) echo "apt-get $* was not expected" >&2; exit 1 ;;
esac
EOF
cat >"$stubs/dpkg-deb" <<'EOF'
#!/bin/sh
# dpkg-deb -x PACKAGE FOLDER: the package holds the i386 loader and no preloader.
mkdir -p "$3/usr/lib/wine"
printf '#!/bin/sh\necho wine32 "$@"\n' >"$3/usr/lib/wine/wine"
chmod 755 "$3/usr/lib/wine/wine"
EOF
cat >"$stubs/qemu-i386" <<'EOF'
#!/bin/sh
exec "$@"
EOF
printf '#!/bin/sh\nexit 0\n' >"$stubs/loader-ok"
printf '#!/bin/sh\nexit 1\n' >"$stubs/loader-refused"
chmod 755 "$stubs"/*

for path in native qemu; do
  root=$work/$path/wine32
  export STUB_LOG=$work/$path/downloads
  mkdir -p "$work/$path"
  loader=$stubs/loader-ok
  [[ $path == qemu ]] && loader=$stubs/loader-refused
  for run in 1 2; do
    PATH=$stubs:$PATH WINE32_ROOT=$root WINE32_NATIVE_LOADER=$loader bash "$script" \
      >"$work/$path/out$run" 2>&1 || { cat "$work/$path/out$run" >&2; fail "$path: run $run failed"; }
  done
  [[ -s $root/.stamp ]] || fail "$path: no stamp written"
  grep -q "native=$([[ $path == native ]] && echo 1 || echo 0)" "$root/.stamp" ||
    fail "$path: the stamp does not record the path taken: $(cat "$root/.stamp")"
  [[ -x $root/bin/wine ]] || fail "$path: bin/wine is not executable"
  [[ $("$root/bin/wine" --version) == "wine32 --version" ]] || fail "$path: bin/wine does not run the loader"
  if [[ $path == qemu ]]; then
    [[ -x $root/usr/lib/wine/wine-preloader ]] || fail "qemu: the preloader is missing or not executable"
    grep -q qemu-i386 "$root/usr/lib/wine/wine-preloader" || fail "qemu: the preloader does not exec qemu"
  else
    [[ ! -e $root/usr/lib/wine/wine-preloader ]] || fail "native: a preloader was written"
  fi
  [[ $(wc -l <"$STUB_LOG") -eq 1 ]] || fail "$path: the second run unpacked the package again"
  [[ ! -s $work/$path/out2 ]] || fail "$path: the second run did something: $(cat "$work/$path/out2")"
done
echo "setup_wine32_test: both paths (native, qemu) set up and idempotent"
