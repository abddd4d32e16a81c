# shellcheck shell=bash
# The steps the tools and the measuring scripts share; they source this file
# (". tools/lib.sh") after "set -euo pipefail", from the top of the tree or
# by its path.

# build_preset PRESET [TARGET...]: configures and builds the preset (the
# targets given, or all) two jobs at a time, quietly: the output goes to
# build/PRESET.log, which is printed on standard error with "<tool>: build
# failed" when a step fails, and the script then exits with status 1.
# TM_BUILD_DIR, when set, is the build folder instead of the preset's own.
build_preset() {
  local preset=$1 folder=${TM_BUILD_DIR:-build/$1}
  shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  mkdir -p "$(dirname "$folder")"
  if ! { cmake --preset "$preset" -B "$folder" &&
    cmake --build "$folder" -j2 "${targets[@]}"; } >"$folder.log" 2>&1; then
    cat "$folder.log" >&2
    echo "${0##*/}: build failed" >&2
    exit 1
  fi
}

# scratch_folder: makes a scratch folder, $work, removed when the script
# exits, after the script's own clean-up when it defines a function
# before_leaving. With TM_KEEP set, the folder is kept and its path said.
scratch_folder() {
  work=$(mktemp -d)
  trap leave_scratch_folder EXIT
}

leave_scratch_folder() {
  if declare -F before_leaving >/dev/null; then before_leaving || true; fi
  if [ -n "${TM_KEEP:-}" ]; then
    echo "${0##*/}: kept $work" >&2
  else
    rm -rf "$work"
  fi
}

# install_libdir BUILD: the folder of the libraries, the CMake package and the
# pkg-config file under the install prefix, as BUILD was configured
# (lib/<multiarch triplet> on Debian for the prefix /usr, else lib).
install_libdir() {
  sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$1/CMakeCache.txt"
}
