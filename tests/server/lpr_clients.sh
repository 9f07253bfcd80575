#!/usr/bin/env bash
# Debian's BSD lpr, lpq and lprm against dyxd, inside network, mount and pid
# namespaces of their own: the clients' printcap and service port, and the
# local lpd that lpr hands its jobs to, exist only in there, and nothing is
# written outside WORKDIR. Run as root with
# `unshare -m -n -p -f --kill-child --mount-proc`. Arguments: DYXD DYXQ
# WORKDIR. Prints "ok" lines; exits non-zero on the first failure (77: this
# host cannot run it).
set -euo pipefail
dyxd=$1 dyxq=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
[ "$$" = 1 ] || fail "not the first process of a pid namespace of its own"
ip link set lo up

# Every process started here, ended by its own pid: lpd forks away from the
# shell, so its pid comes from the pid file it writes (/run is the test's).
lpd_pid() { [ -s "$work/run/lpd.pid" ] && read -r pid <"$work/run/lpd.pid" && echo "$pid"; }
end_all() {
  local p
  for p in ${dyxd_pid:-} ${syslog_pid:-} $(lpd_pid || true); do kill "$p" 2>/dev/null || true; done
}
# The processes of this namespace that still run, but for this shell.
left() {
  local p state rest
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] || [ "$p" = "$BASHPID" ] && continue
    read -r _ _ state rest <"/proc/$p/stat" 2>/dev/null || continue
    [ "$state" = Z ] && continue
    printf '%s(%s) ' "$p" "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
  done
}
trap end_all EXIT

# /etc/printcap is mounted over, never written: without one (the lpr package
# brings it) there is nothing to mount over.
[ -f /etc/printcap ] || { echo "SKIP: no /etc/printcap to mount over"; exit 77; }

root=$work/root
# A queue name beside the default lp, which stays. Debian's lprm sends from an
# unreserved port, even as root: dyxd takes its removals only when told to (the
# owner's rule below still holds).
"$dyxd" --root "$root" --raw off --http off --lpd 127.0.0.2:0 --pace 2 --lpd-queue held=3 --lpd-remove-any-port >"$work/dyxd.out" 2>"$work/dyxd.err" &
dyxd_pid=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/dyxd.out" && break; sleep 0.1; done
grep -q '^ready$' "$work/dyxd.out" || fail "dyxd did not start: $(cat "$work/dyxd.err")"
port=$(sed -n 's/^listening lpd 127.0.0.2:\([0-9]*\)$/\1/p' "$work/dyxd.out")
[ -n "$port" ] || fail "no lpd port"

# The clients find the printer and its port only in this namespace. dyxd
# listens on 127.0.0.2, which is not an address of an interface: lpd takes a
# printer on one of its own addresses for a local one and would not send to it.
sed "s/^printer[[:space:]].*/printer $port\/tcp spooler/" /etc/services >"$work/services"
mkdir -p "$work/spool/lp" "$work/spool/held" "$work/lpd" "$work/run" "$work/dev"
cat >"$work/printcap" <<PRINTCAP
lp|dyxd:\\
	:lp=:rm=127.0.0.2:rp=lp:sd=$work/spool/lp:lf=$work/lp.log:mx#0:sh:
held|dyxd hold queue:\\
	:lp=:rm=127.0.0.2:rp=held:sd=$work/spool/held:lf=$work/lp.log:mx#0:sh:
PRINTCAP
# lpr and lpd write their spool as the user lp.
chmod 755 "$work"
chown -R lp:lp "$work/spool" "$work/lpd"
touch "$work/lp.log" && chown lp:lp "$work/lp.log"
mount --bind "$work/services" /etc/services
mount --bind "$work/printcap" /etc/printcap
mount --bind "$work/lpd" /var/spool/lpd
mount --bind "$work/run" /run
# lpd listens on /dev/printer: a /dev of this namespace's own.
for node in null zero random urandom tty; do
  [ -e "/dev/$node" ] || continue
  touch "$work/dev/$node"
  mount --bind "/dev/$node" "$work/dev/$node"
done
mount --rbind "$work/dev" /dev
if [ -n "${LPD_SYSLOG:-}" ]; then
  python3 -c 'import socket,sys
s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM); s.bind("/dev/log")
while True: open(sys.argv[1],"ab").write(s.recv(4096)+b"\n")' "$LPD_SYSLOG" &
  syslog_pid=$!
  sleep 0.3
fi
${LPD_WRAP:-} /usr/sbin/lpd -s
for _ in $(seq 50); do [ -S /dev/printer ] && [ -n "$(lpd_pid)" ] && break; sleep 0.1; done
[ -S /dev/printer ] || fail "lpd did not start"
[ -n "$(lpd_pid)" ] || fail "lpd wrote no pid file"
echo "ok lpd"

# Print: three kinds of print data, each lands in the output directory byte
# for byte.
printf '%%!PS-Adobe-3.0\n%%%%Title: ps job\n%%%%Pages: 1\nshowpage\n%%%%EOF\n' >"$work/a.ps"
printf '\033%%-12345X@PJL JOB NAME="pjl job"\r\n@PJL ENTER LANGUAGE=PCL\r\n\033E hello\033%%-12345X' >"$work/b.pjl"
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' >"$work/c.pdf"
lpr -P lp -J psjob "$work/a.ps"
lpr -P lp "$work/b.pjl"
lpr -P lp -J pdfjob "$work/c.pdf"
for _ in $(seq 300); do
  [ "$(ls "$root/out" 2>/dev/null | grep -c '\.prn$')" -ge 3 ] && break
  sleep 0.1
done
for f in a.ps b.pjl c.pdf; do
  found=
  for out in "$root"/out/*.prn; do cmp -s "$work/$f" "$out" && found=$out; done
  [ -n "$found" ] || fail "$f not printed byte for byte (out: $(ls "$root/out"); log: $(cat "$work/dyxd.err"))"
  echo "ok printed $f as $(basename "$found")"
done
ls "$root/out" | grep -q -- '-psjob\.prn$' || fail "the job name (J) is not the output's name: $(ls "$root/out")"
grep -q 'user root' "$work/dyxd.err" || fail "no job from user root in the log"

# Queue state and removal on a hold queue, where jobs wait.
lpr -P held -J first "$work/a.ps"
lpr -P held -J second "$work/c.pdf"
for _ in $(seq 100); do [ "$("$dyxq" --root "$root" list --queue 3 --json | grep -c '"job"')" -ge 2 ] && break; sleep 0.1; done
short=$(lpq -P held)
echo "$short" | grep -q '^Rank *Owner *Job *Files *Total Size' || fail "lpq: no header: $short"
[ "$(echo "$short" | grep -c '^[0-9][a-z][a-z] *root ')" -eq 2 ] || fail "lpq: not two jobs of root: $short"
echo "$short" | grep -q "^1st *root .*a.ps *$(stat -c %s "$work/a.ps") bytes" || fail "lpq: first job: $short"
echo "ok lpq"
long=$(lpq -l -P held)
echo "$long" | grep -q '^root: 1st *\[job ' || fail "lpq -l: $long"
echo "$long" | grep -q "c.pdf *$(stat -c %s "$work/c.pdf") bytes" || fail "lpq -l: $long"
echo "ok lpq -l"
second=$(echo "$short" | awk '$1 == "2nd" {print $3}')
denied=$(runuser -u nobody -- lprm -P held "$second" 2>&1 || true)
echo "$denied" | grep -qi 'permission denied' || fail "lprm by another user: $denied"
[ "$(lpq -P held | grep -c ' root ')" -eq 2 ] || fail "a job went on another user's lprm"
echo "ok lprm refused for another user"
removed=$(lprm -P held "$second" 2>&1)
echo "$removed" | grep -q "job $second .*dequeued" || fail "lprm: $removed"
[ "$(lpq -P held | grep -c ' root ')" -eq 1 ] || fail "lprm left the job: $(lpq -P held)"
lpq -P held "$second" | grep -q 'no entries' || fail "lpq JOB after lprm"
echo "ok lprm"
lprm -P held - >/dev/null 2>&1
lpq -P held | grep -q 'no entries' || fail "lprm -: $(lpq -P held)"
echo "ok lprm -"

# The end: each process ended by its pid, and none of this test's is left.
end_all
trap - EXIT
for _ in $(seq 100); do [ -z "$(left)" ] && break; sleep 0.1; done
still=$(left)
[ -z "$still" ] || fail "processes left: $still"
echo "ok no process left"
