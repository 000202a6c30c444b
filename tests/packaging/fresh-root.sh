#!/usr/bin/env bash
# The README's commands as a newcomer meets them: a clean Debian root made
# with mmdebstrap, a user with sudo, a clone of the current commit, then
# scripts/test as that user. Prints the result and how long it took. It takes
# long (every Debian package, the page's packages, two builds, every test), so
# it is not part of ctest or CI: run it whenever setup, the build or the
# page's packages change.
#   sudo tests/packaging/fresh-root.sh bookworm|trixie [--keep]
# Needs root (mmdebstrap, chroot and mounts); installs mmdebstrap when it is
# missing. The root lives under $TMPDIR (or /tmp) and is deleted after, unless
# --keep is given. Where this machine reaches the archives and the npm
# registry through a TLS proxy, the root gets this machine's own CA
# certificates (/usr/local/share/ca-certificates) and npm registry setting,
# and nothing else from here but the clone and the name server setting.
set -euo pipefail
suite=${1:-}
keep=${2:-}
case $suite in
  bookworm | trixie) ;;
  *) echo "usage: $0 bookworm|trixie [--keep]" >&2; exit 2 ;;
esac
case $keep in '' | --keep) ;; *) echo "usage: $0 bookworm|trixie [--keep]" >&2; exit 2 ;; esac
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root: making a Debian root needs root: run it with sudo" >&2
  exit 2
fi
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$source" rev-parse HEAD)
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  echo "fresh-root: note: uncommitted changes are left out; the root gets commit $commit"
fi
command -v mmdebstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-fresh-$suite.XXXXXX")
root=$work/root
log=$work.log  # kept after the root is deleted
cleanup() {
  if [ -n "$keep" ]; then
    echo "fresh-root: the root stays in $root"
    return
  fi
  # The mounts live in a mount namespace of their own that ended with the
  # run; should one still show here, nothing is deleted through it.
  if grep -qF " $root/" /proc/self/mountinfo; then
    echo "fresh-root: $root still has mounts: left in place" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

user=player
start=$SECONDS
echo "fresh-root: making a $suite root in $root"
mmdebstrap --quiet --variant=minbase --include=sudo "$suite" "$root" \
  "deb http://deb.debian.org/debian $suite main" \
  "deb http://deb.debian.org/debian $suite-updates main" \
  "deb http://deb.debian.org/debian-security $suite-security main"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if compgen -G "/usr/local/share/ca-certificates/*" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
chroot "$root" useradd --create-home --shell /bin/bash "$user"
printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$user" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
if command -v npm >/dev/null; then
  printf 'registry=%s\n' "$(npm config get registry)" >"$root/home/$user/.npmrc"
fi
git clone --quiet --no-hardlinks "$source" "$root/home/$user/tovrin"
git -C "$root/home/$user/tovrin" checkout --quiet --detach "$commit"
chroot "$root" chown -R "$user:$user" "/home/$user"
made=$((SECONDS - start))

# A mount and PID namespace of their own: the mounts go away with the run,
# and so does every process the tests leave behind.
echo "fresh-root: scripts/test as $user in $suite, commit $commit"
set +e
unshare --mount --pid --fork --propagation private bash -euc '
  root=$1 user=$2
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  # Not exec: this shell stays process 1 and reaps what the tests orphan,
  # so a test that waits for a process to go sees it go.
  chroot "$root" runuser --login "$user" --command "cd tovrin && scripts/test"
' fresh-root "$root" "$user" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
took=$((SECONDS - start - made))
result=passed
[ "$status" -eq 0 ] || result="FAILED (exit $status)"
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
echo "fresh-root $suite: scripts/test $result in $((took / 60)) min $((took % 60)) s" \
     "(root made in $((made / 60)) min $((made % 60)) s)${summary:+; ctest: $summary}"
echo "fresh-root: the whole output is in $log"
exit "$status"
