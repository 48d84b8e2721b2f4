# Shared by the package checks: a private scratch folder removed at the end, an environment
# for every program they start that holds nothing of the caller's home, desktop or display,
# and failures counted and reported together.
set -euo pipefail

for variable in VXP_BUILD_DIR VXP_SOURCE_DIR VXP_VERSION VXP_APP_ID VXP_ICON_SIZES VXP_SCREENSHOT; do
  if [[ -z "${!variable:-}" ]]; then
    echo "$variable is not set: run this check through ctest" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vxp-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,wine,tmp,runtime}
chmod 700 "$scratch/runtime"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The tools a check needs, installed by `tools/install-deps test`.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/install-deps test" >&2; exit 1; }
  done
}

# Runs a program in the sandbox: private HOME, XDG folders, WINEPREFIX and temporary folder,
# no display. The system folders stay on PATH for dpkg, which looks for ldconfig there.
sandboxed() {
  env -i PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" LANG=C.UTF-8 \
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" WINEPREFIX="$scratch/wine" \
    TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen "$@"
}

# Prints how long the step since the last call took, so slow steps show in the test log.
step_start=$SECONDS
step() {
  echo "-- $* (after $((SECONDS - step_start)) s)"
}

finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed in $SECONDS s"
}
