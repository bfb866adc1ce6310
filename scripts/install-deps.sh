#!/usr/bin/env bash
# Installs every Debian package of packages/debian.txt that is missing, and checks Node.js.
set -euo pipefail
cd "$(dirname "$0")/.."

node_needed="20.19.0"
if ! command -v node >/dev/null 2>&1; then
  echo "Murmelo needs Node.js ${node_needed} or later (not found on PATH)." >&2
  exit 1
fi
node_version=$(node -p 'process.versions.node')
if ! node -e '
  const [a, b, c] = process.argv[1].split(".").map(Number);
  const [x, y, z] = process.argv[2].split(".").map(Number);
  process.exit(a > x || (a === x && (b > y || (b === y && c >= z))) ? 0 : 1);
' "$node_version" "$node_needed"; then
  echo "Murmelo needs Node.js ${node_needed} or later; this machine has ${node_version}." >&2
  exit 1
fi

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' packages/debian.txt | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
apt_opts=(-o DPkg::Lock::Timeout=300 -y -q)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install --no-install-recommends "${missing[@]}"
