#!/usr/bin/env bash
# The peer comparison: installs the Debian packages it needs when they are
# missing, builds the two small drivers against the project's build, runs
# compare_peers.py (arguments after the build folder go to it), then the
# Python front against lfilter (python_vs_lfilter.py, on the build's
# python/ folder) and its thread scaling (threads_scaling.py).
#   bench/peers/run_peers.sh [BUILD_DIR] [compare_peers.py options]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
[ $# -gt 0 ] && shift
build="$(cd "$build" && pwd)"

packages=(python3-numpy python3-scipy libslicot-dev liblapack-dev libblas-dev gfortran g++)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

if [ ! -f "$build/lib/pilquay.so" ]; then
  echo "no module in $build/lib: build the project first" >&2
  exit 2
fi
out="$build/peers"
mkdir -p "$out"
gcc -O2 -o "$out/tf01md_driver" "$here/tf01md_driver.c" -lslicot -llapack -lblas -lgfortran
g++ -O2 -std=c++17 -o "$out/module_driver" "$here/module_driver.cpp" \
  -I "$root/minihost/include" -I "$root" -L "$build/lib" -Wl,-rpath,"$build/lib" -lvok -lka

# Debian's interpreter, which the Debian packages above serve.
/usr/bin/python3 "$here/compare_peers.py" --module-driver "$out/module_driver" \
  --tf01md-driver "$out/tf01md_driver" --module "$build/lib/pilquay.so" "$@"

# The Python front on the same machine: pilquay.filter against lfilter.
echo
if [ -f "$here/python_vs_lfilter.py" ] && [ -d "$build/python/pilquay" ]; then
  PYTHONPATH="$build/python" /usr/bin/python3 "$here/python_vs_lfilter.py"
else
  echo "python_vs_lfilter.py or $build/python/pilquay missing: Python front comparison skipped"
fi

# Every core: thread scaling against the floors measured in the same run.
echo
if [ -f "$build/lib/libpilquay_bench_floors.so" ] && [ -d "$build/python/pilquay" ]; then
  PYTHONPATH="$build/python" PILQUAY_LIB_DIR="$build/lib" /usr/bin/python3 "$here/threads_scaling.py"
else
  echo "$build/lib/libpilquay_bench_floors.so missing: thread scaling skipped"
fi
