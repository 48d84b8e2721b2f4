#!/usr/bin/env bash
# `cmake --install` puts the command in the bin folder as a relative link to the program, lists
# it in the install manifest with every other file, and the link is right for any bin folder.
source "$(dirname "$0")/common.sh"
need cmake realpath

step "installing the build into a private prefix"
prefix=$scratch/prefix
cmake --install "$VXP_BUILD_DIR" --prefix "$prefix" >"$scratch/install.log"
manifest=$VXP_BUILD_DIR/install_manifest.txt
program=$(grep -E '/vantorix/vantorix$' "$manifest" || true)
[[ -x "$program" ]] || fail "the program is not in the manifest, or not installed"
[[ "$(dirname "$program")/vxp.bmp" == "$(grep -E '/vxp\.bmp$' "$manifest")" ]] ||
  fail "vxp.bmp is not installed beside the program"
# The file kinds go where shared-mime-info reads them, under the one name it is known by.
grep -qxF "$prefix/share/mime/packages/vantorix.xml" "$manifest" ||
  fail "the file kinds are not installed as share/mime/packages/vantorix.xml"
command=$prefix/bin/vantorix
grep -qxF "$command" "$manifest" || fail "the install manifest does not list $command"
if [[ ! -L "$command" ]]; then
  fail "$command is not a link"
else
  [[ "$(readlink "$command")" != /* ]] || fail "the link is absolute: $(readlink "$command")"
  [[ "$(realpath "$command")" == "$program" ]] || fail "the link leads to $(realpath "$command")"
  version=$(sandboxed "$command" --version)
  [[ "$version" == "Vantorix Pro $VXP_VERSION" ]] || fail "the linked command says: $version"
fi

step "removing what the manifest lists"
# The manifest's last line has no line end.
while IFS= read -r file || [[ -n "$file" ]]; do
  rm -f "$file"
done <"$manifest"
leftover=$(find "$prefix" ! -type d)
[[ -z "$leftover" ]] || fail "files the manifest does not list: $leftover"

step "configuring with other bin folders"
deep=$scratch/deep
deep_prefix=$scratch/deep-prefix
for bindir in games/x/bin "$scratch/elsewhere/bin" bin; do
  cmake -S "$VXP_SOURCE_DIR" -B "$deep" -DVXP_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$deep_prefix" \
    -DCMAKE_INSTALL_BINDIR="$bindir" -DCMAKE_INSTALL_LIBDIR=lib >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "configuring with bin folder $bindir"; continue; }
  link=$deep/share/bin/vantorix
  full=$bindir
  [[ "$bindir" == /* ]] || full=$deep_prefix/$bindir
  target=$(readlink "$link" || true)
  [[ "$target" != /* && -n "$target" ]] || fail "bin folder $bindir: the link is '$target'"
  [[ "$(realpath -m "$full/$target")" == "$deep_prefix/lib/vantorix/vantorix" ]] ||
    fail "bin folder $bindir: the link $target leads to $(realpath -m "$full/$target")"
done

finish
