#!/usr/bin/env bash
# build_debs.sh SOURCE OUTDIR [JOBS]: the Debian packages libdyx0, libdyx-dev
# and dyx built from the source tree with dpkg-buildpackage, in a copy of the
# tree under OUTDIR (the .deb files land in OUTDIR), then checked by lintian.
# The maintainer is DYX_PACKAGE_MAINTAINER, else DEBFULLNAME <DEBEMAIL>, else
# git's user.name <user.email>.
set -euo pipefail
src=$(realpath "$1")
out=$2
jobs=${3:-$(nproc 2>/dev/null || echo 2)}

maintainer=${DYX_PACKAGE_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="${DEBFULLNAME:-dyx packager} <$DEBEMAIL>"
fi
if [ -z "$maintainer" ]; then
  name=$(git -C "$src" config user.name 2>/dev/null || true)
  mail=$(git -C "$src" config user.email 2>/dev/null || true)
  if [ -n "$name" ] && [ -n "$mail" ]; then maintainer="$name <$mail>"; fi
fi
if ! [[ "$maintainer" =~ ^[^\<\>\&\\]+\ \<[^\<\>\&\\\ @]+@[^\<\>\&\\\ @]+\>$ ]]; then
  echo "build_debs: the maintainer must read 'Name <address>' (DYX_PACKAGE_MAINTAINER," >&2
  echo "  DEBFULLNAME and DEBEMAIL, or git's user.name and user.email); got '$maintainer'" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/src"
# The tree as it is (uncommitted changes too), without builds of any kind.
tar -C "$src" --exclude=./build --exclude=./.git --exclude='./obj-*' --exclude=./debian/tmp \
  --exclude=./debian/.debhelper -cf - . | tar -C "$out/src" -xf -
for file in control changelog; do
  text=$(<"$out/src/debian/$file")
  printf '%s\n' "${text//@DYX_MAINTAINER@/"$maintainer"}" >"$out/src/debian/$file"
done

echo "build_debs: building in $out/src (log: $out/build.log)"
if ! (cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs" \
      dpkg-buildpackage -b -us -uc --no-sign) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "build_debs: dpkg-buildpackage failed (log: $out/build.log)" >&2
  exit 1
fi
ls "$out"/*.deb

# No error and no warning; the pedantic and info tags that remain are shown
# (README says why each stays).
lintian --pedantic --display-info --display-experimental --fail-on error,warning "$out"/*.deb \
  | tee "$out/lintian.log"
