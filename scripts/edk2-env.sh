# Sourced by the build scripts: the EDK II tree, a workspace for Build/ and
# the package path that puts our package beside EDK II's.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=${BUILD_DIR:-$top/build}
EDK2=${EDK2_PATH:-$build/edk2/src}
export WORKSPACE=$build/workspace
export PACKAGES_PATH=$EDK2:$top
export EDK_TOOLS_PATH=$EDK2/BaseTools
# The EDK II build runs on Debian's python3, whatever python3 is first on PATH.
export PYTHON_COMMAND=/usr/bin/python3
mkdir -p "$WORKSPACE"
edk2_setup() {
  # edksetup.sh reads its arguments and the caller's positional parameters.
  set --
  set +u
  # shellcheck disable=SC1091
  . "$EDK2/edksetup.sh" >/dev/null
  set -u
}
