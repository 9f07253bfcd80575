#!/usr/bin/env bash
# deb_test.sh SOURCE WORK SANDBOX_EXEC [JOBS]: builds the Debian packages from
# the source tree (lintian must find no error and no warning), unpacks them
# into a throwaway root, checks what each package holds, checks the systemd
# unit (systemd-analyze verify clean, security exposure 3.0 or lower), and
# runs the unpacked dyxd as an unprivileged user under the unit's sandbox that
# can be had without systemd (sandbox_exec): one job printed by raw on
# loopback, seen through dyxq, then a clean stop.
set -euo pipefail
src=$1 work=$2 sandbox=$3 jobs=${4:-4}

fail() { echo "deb_test: $*" >&2; exit 1; }
for tool in dpkg-buildpackage dh lintian systemd-analyze setpriv readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash dev.sh installs what the test needs)"
done

bash "$src/cmake/build_debs.sh" "$src" "$work" "$jobs" >"$work.log" 2>&1 || {
  cat "$work.log" >&2
  fail "the packages did not build or lintian objected"
}
cat "$work.log"
version=$(sed -nE '1s/^dyx \(([^)]+)\).*/\1/p' "$src/debian/changelog")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/${1}_${version}_${arch}.deb"; }

tmp=$(mktemp -d /tmp/dyx-deb-test.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; wait "$pid" || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 0755 "$tmp"

# --- What each package holds: these files and no others (directories aside).
expect_files() {
  local package=$1; shift
  local listed expected
  listed=$(dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -t | grep -v '/$' | sed 's|^\./||' |
           sed -E 's|^usr/share/dyx/web/[^/]+$|usr/share/dyx/web/FILE|' | sort -u)
  expected=$(printf '%s\n' "$@" "usr/share/doc/$package/changelog.gz" \
             "usr/share/doc/$package/copyright" | sort -u)
  [ "$listed" = "$expected" ] || fail "$package holds:"$'\n'"$listed"$'\n'"expected:"$'\n'"$expected"
}
lib=usr/lib/$multiarch
expect_files libdyx0 "$lib/libdyx.so.0" "$lib/libdyx.so.$version"
expect_files libdyx-dev usr/include/dyx/dyx.h usr/include/dyx/runtime.h "$lib/libdyx.so" \
  "$lib/pkgconfig/dyx.pc" "$lib/cmake/dyx/dyxConfig.cmake" "$lib/cmake/dyx/dyxConfigVersion.cmake" \
  "$lib/cmake/dyx/dyxTargets.cmake" "$lib/cmake/dyx/dyxTargets-none.cmake"
expect_files dyx usr/bin/dyxd usr/bin/dyxq lib/systemd/system/dyxd.service \
  usr/lib/sysusers.d/dyx.conf usr/share/man/man1/dyxd.1.gz usr/share/man/man1/dyxq.1.gz \
  usr/share/bash-completion/completions/dyxq usr/share/dyx/web/FILE

# The library: a shlibs file, the ldconfig trigger, no maintainer script.
control=$tmp/control
dpkg-deb -e "$(deb libdyx0)" "$control"
grep -qx "libdyx 0 libdyx0 (>= $version)" "$control/shlibs" || fail "libdyx0's shlibs: $(cat "$control/shlibs")"
grep -qx "activate-noawait ldconfig" "$control/triggers" || fail "libdyx0 has no ldconfig trigger"
for script in preinst postinst prerm postrm; do
  [ ! -e "$control/$script" ] || fail "libdyx0 has a $script"
done
dpkg-deb -f "$(deb dyx)" Depends | grep -q "libdyx0 (>= $version)" || fail "dyx does not depend on libdyx0"
dpkg-deb -f "$(deb libdyx-dev)" Depends | grep -q "libdyx0 (= $version)" || fail "libdyx-dev does not depend on libdyx0"

root=$tmp/root
for package in libdyx0 libdyx-dev dyx; do dpkg -x "$(deb "$package")" "$root"; done

# Hardened binaries: position-independent executables bound at once with
# read-only relocations, stack protector and fortified calls.
for file in usr/bin/dyxd usr/bin/dyxq "$lib/libdyx.so.$version"; do
  dynamic=$(readelf -d "$root/$file")
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$file is not bound at once (-z now)"
  readelf -lW "$root/$file" | grep -q GNU_RELRO || fail "$file has no RELRO"
  symbols=$(readelf --dyn-syms -W "$root/$file")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$file has no stack protector"
  grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "$file calls no fortified function"
done
for file in usr/bin/dyxd usr/bin/dyxq; do
  readelf -d "$root/$file" | grep -qE 'FLAGS_1.*PIE' || fail "$file is not a PIE"
done

# --- The unit: the installed paths, clean for systemd, a small exposure.
unit=$root/lib/systemd/system/dyxd.service
grep -q '^ExecStart=/usr/bin/dyxd --root %S/dyx ' "$unit" || fail "the unit's ExecStart: $(grep ExecStart= "$unit")"
# verify looks for the commands and the man pages: those of the throwaway root.
mkdir "$tmp/verify"
sed "s|=/usr/bin/|=$root/usr/bin/|" "$unit" >"$tmp/verify/dyxd.service"
out=$(MANPATH=$root/usr/share/man systemd-analyze verify "$tmp/verify/dyxd.service" 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify says: $out"
out=$(systemd-analyze security --offline=yes "$unit" 2>&1) || fail "systemd-analyze security: $out"
exposure=$(sed -nE 's/.*Overall exposure level for dyxd.service: ([0-9]+\.[0-9]+).*/\1/p' <<<"$out")
[ -n "$exposure" ] || fail "no exposure in: $out"
awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || fail "exposure $exposure is above 3.0:"$'\n'"$out"
echo "deb_test: unit exposure $exposure"

# --- The unpacked dyxd at work, as an unprivileged user in a root of its own.
spool=$tmp/spool
mkdir -m 0700 "$spool"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$spool"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all
           --no-new-privs --)
fi
run() {
  (umask 0077; exec env -i PATH=/usr/bin:/bin HOME=/nonexistent LD_LIBRARY_PATH="$root/$lib" \
     "${as_user[@]}" "$sandbox" "$@")
}
run "$root/usr/bin/dyxq" --root "$spool" init >/dev/null || fail "dyxq init failed"
# One process from here to dyxd (each step execs the next), so $! is dyxd.
(umask 0077; exec env -i PATH=/usr/bin:/bin HOME=/nonexistent LD_LIBRARY_PATH="$root/$lib" \
   "${as_user[@]}" "$sandbox" "$root/usr/bin/dyxd" --root "$spool" \
   --raw 127.0.0.1:0 --lpd 127.0.0.1:0 --http 127.0.0.1:0) >"$tmp/dyxd.out" 2>"$tmp/dyxd.err" &
pid=$!
for _ in $(seq 600); do
  grep -qx ready "$tmp/dyxd.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "dyxd ended: $(cat "$tmp/dyxd.err")"
  sleep 0.1
done
grep -qx ready "$tmp/dyxd.out" || fail "dyxd did not get ready in 60 s: $(cat "$tmp/dyxd.err")"
port=$(sed -nE 's/^listening raw 127\.0\.0\.1:([0-9]+)$/\1/p' "$tmp/dyxd.out")
[ -n "$port" ] || fail "no raw port in: $(cat "$tmp/dyxd.out")"

job=$'%!PS-Adobe-3.0\n%%Title: packaged\n%%Pages: 1\nshowpage\n%%EOF\n'
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '%s' "$job" >&3
exec 3>&-
printed=
for _ in $(seq 600); do
  for file in "$spool"/out/*.prn; do
    if [ -f "$file" ] && [ "$(cat "$file"; echo x)" = "${job}x" ]; then printed=$file; fi
  done
  [ -n "$printed" ] && break
  sleep 0.1
done
[ -n "$printed" ] || fail "the job was not printed in 60 s: $(ls -la "$spool/out" 2>&1; cat "$tmp/dyxd.err")"
echo "deb_test: printed $(basename "$printed")"
listing=$(run "$root/usr/bin/dyxq" --root "$spool" list --all) || fail "dyxq through dyxd failed"
# The job, its bytes all spooled, in the printed queue (4).
grep -qE "^ +[0-9]+ +Queued +4 +${#job} " <<<"$listing" || fail "dyxq does not list the printed job: $listing"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "dyxd exited $status on SIGTERM: $(cat "$tmp/dyxd.err")"
grep -q 'stopping (SIGTERM)' "$tmp/dyxd.err" || fail "dyxd did not log its stop: $(cat "$tmp/dyxd.err")"
echo "deb_test: dyxd stopped cleanly"
