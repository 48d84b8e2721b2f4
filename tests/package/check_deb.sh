#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as the system would see it:
# its files and fields, the desktop entry, the AppStream metadata, the manual page, lintian;
# then installs it into a private root with a dpkg database of its own, runs it from there and
# removes it again. Nothing of the system it runs on is touched.
source "$(dirname "$0")/common.sh"
need cmake cpack dpkg dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli gzip \
  xmllint update-mime-database xdg-mime gio

arch=$(dpkg --print-architecture)
deb_name=vantorix_${VXP_VERSION}_${arch}.deb

step "building the screenshot and the package"
cmake --build "$VXP_BUILD_DIR" --target vxp_screenshot >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }
cpack --config "$VXP_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$scratch/out/$deb_name
[[ -f "$deb" ]] || { ls "$scratch/out"; fail "no $deb_name"; finish; }
cp "$deb" "$scratch/$deb_name"
deb=$scratch/$deb_name

step "the package's files"
expected=(
  "usr/bin/vantorix -> ../lib/vantorix/vantorix"
  usr/lib/vantorix/vantorix
  usr/lib/vantorix/vxp.bmp
  usr/share/applications/vantorix.desktop
  usr/share/mime/packages/vantorix.xml
  "usr/share/metainfo/$VXP_APP_ID.metainfo.xml"
  usr/share/man/man1/vantorix.1.gz
  usr/share/doc/vantorix/copyright
  usr/share/doc/vantorix/changelog.gz
  usr/share/icons/hicolor/scalable/apps/vantorix.svg
)
for size in $VXP_ICON_SIZES; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vantorix.png")
done
dpkg-deb --contents "$deb" >"$scratch/listing"
# Every file and link, as "path" or "path -> target"; folders left out.
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' "$scratch/listing" |
  sort >"$scratch/contents"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/contents" >"$scratch/contents.diff" ||
  { cat "$scratch/contents.diff"; fail "the package's files differ from those expected (- expected, + found)"; }
grep -q '^-rwxr-xr-x root/root .* ./usr/lib/vantorix/vantorix$' "$scratch/listing" ||
  fail "the program is not an executable owned by root"

step "the package's fields"
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == vantorix ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$VXP_VERSION" ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Section)" == utils ]] || fail "Section: $(field Section)"
[[ "$(field Recommends)" == wine ]] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
# xdg-utils and the font by name; the libraries as dpkg-shlibdeps found them in the binary.
for package in xdg-utils fonts-liberation libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libfontconfig1 libx11-6; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
# Its sockets are the system's own: Qt Network, and the libraries it pulls in, stay out.
[[ "$depends" != *libqt6network6* ]] || fail "Depends on Qt Network: $depends"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 3 && "$(head -n1 <<<"$description")" == *Unreal* ]] ||
  fail "Description: $description"

step "unpacking"
unpacked=$scratch/unpacked
dpkg-deb --extract "$deb" "$unpacked"
for size in $VXP_ICON_SIZES; do
  png=$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/vantorix.png
  [[ "$(file -b "$png")" == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] ||
    fail "${size}x$size icon: $(file -b "$png")"
done
[[ "$(file -b "$unpacked/usr/share/icons/hicolor/scalable/apps/vantorix.svg")" == "SVG Scalable Vector Graphics image"* ]] ||
  fail "the scalable icon is not SVG"
[[ "$(file -b "$unpacked/usr/lib/vantorix/vxp.bmp")" == "PC bitmap"* ]] || fail "vxp.bmp is not a bitmap"
[[ "$(file -b "$unpacked/usr/lib/vantorix/vantorix")" == ELF*", stripped" ]] || fail "the program is not stripped"

step "the desktop entry"
desktop=$unpacked/usr/share/applications/vantorix.desktop
report=$(sandboxed desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[[ -z "$report" ]] || fail "desktop-file-validate has remarks: $report"
# A key of the entry itself, not of its actions.
entry() { sed -n '/^\[Desktop Entry\]/,/^\[/p' "$desktop" | sed -n "s/^$1=//p"; }
action() { sed -n "/^\[Desktop Action $1\]/,/^\[/p" "$desktop" | sed -n "s/^$2=//p"; }
[[ "$(entry Categories)" == "Game;" ]] || fail "Categories=$(entry Categories)"
[[ -n "$(entry Keywords)" ]] || fail "no Keywords"
[[ "$(entry Exec)" == "vantorix %U" ]] || fail "Exec=$(entry Exec)"
[[ "$(entry Icon)" == vantorix ]] || fail "Icon=$(entry Icon): not the installed icons' name"
[[ "$(entry StartupWMClass)" == VantorixPro ]] || fail "StartupWMClass=$(entry StartupWMClass)"
[[ "$(entry Actions)" == "Library;Servers;" ]] || fail "Actions=$(entry Actions)"
[[ "$(action Library Exec)" == "vantorix --library" ]] || fail "the library's action runs $(action Library Exec)"
[[ "$(action Servers Exec)" == "vantorix --servers" ]] || fail "the server list's action runs $(action Servers Exec)"
# Links are taken when the player chooses so; the package registers no scheme.
! grep -q "x-scheme-handler" "$desktop" || fail "the desktop entry registers a scheme"
# What players download: the games' own kinds and the archives maps come in.
unreal_types=(application/x-unreal-map application/x-unreal-umod application/x-unreal-uz)
for type in "${unreal_types[@]}" application/zip application/x-7z-compressed application/vnd.rar application/x-rar; do
  [[ ";$(entry MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type: $(entry MimeType)"
done

step "the AppStream metadata"
metainfo=$unpacked/usr/share/metainfo/$VXP_APP_ID.metainfo.xml
report=$(sandboxed appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -qF "<id>$VXP_APP_ID</id>" "$metainfo" || fail "the metainfo's id is not $VXP_APP_ID"
grep -qF '<launchable type="desktop-id">vantorix.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch vantorix.desktop"
grep -qF "<release version=\"$VXP_VERSION\"" "$metainfo" || fail "no release $VXP_VERSION in the metainfo"
grep -qE "<image>https://.*/$(basename "$VXP_SCREENSHOT")</image>" "$metainfo" ||
  fail "the screenshot is not $(basename "$VXP_SCREENSHOT")"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "no content rating"
for type in "${unreal_types[@]}"; do
  grep -qF "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not provide $type"
done
[[ "$(file -b "$VXP_SCREENSHOT")" == "PNG image data, "* ]] || fail "the screenshot to publish: $(file -b "$VXP_SCREENSHOT")"

step "the file types"
# Installed for the user alone, as the system's trigger would for everyone, and asked of as a
# GNOME desktop asks (xdg-mime's other ways go by file(1), which knows nothing of these types).
types_xml=$unpacked/usr/share/mime/packages/vantorix.xml
report=$(xmllint --noout "$types_xml" 2>&1) || fail "xmllint: $report"
mkdir -p "$scratch/data/mime/packages" "$scratch/data/applications" "$scratch/files"
cp "$types_xml" "$scratch/data/mime/packages/"
report=$(sandboxed update-mime-database "$scratch/data/mime" 2>&1) || fail "update-mime-database: $report"
[[ -z "$report" ]] || fail "update-mime-database has remarks: $report"
defined=$(grep -o '<mime-type type="[^"]*"' "$types_xml" | cut -d'"' -f2 | sort | paste -sd' ' || true)
[[ "$defined" == "${unreal_types[*]}" ]] || fail "the types defined are: $defined"
declare -A comments=([x-unreal-map]="Unreal map" [x-unreal-umod]="Unreal mod installer"
                     [x-unreal-uz]="Unreal compressed package")
for name in "${!comments[@]}"; do
  grep -qF "<comment>${comments[$name]}</comment>" "$scratch/data/mime/application/$name.xml" 2>/dev/null ||
    fail "the database does not name application/$name \"${comments[$name]}\""
done
# Little-endian bytes of a 32-bit number, for printf %b.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
files=$scratch/files
# A map's header as the game writes it: the tag, version 69, flags, the name, export and import
# tables (empty, at offset 64), the GUID and generations left zero.
{
  printf '%b' "$(le32 0x9E2A83C1)$(le32 69)$(le32 1)"
  for _ in names exports imports; do printf '%b' "$(le32 0)$(le32 64)"; done
  head -c 28 /dev/zero
} >"$files/DM-Sample.unr"
cp "$files/DM-Sample.unr" "$files/CTF-NO-EXTENSION"
# An installer: a file's bytes, the directory naming it, and the footer (magic, the directory's
# offset, the size, the version; its CRC left zero, as the type goes by the name alone).
{
  printf 'readme'
  printf '%b' "\\x01\\x0bReadme.txt\\x00$(le32 0)$(le32 6)$(le32 0)"
  printf '%b' "$(le32 0x9FE3C5A3)$(le32 6)$(le32 51)$(le32 1)$(le32 0)"
} >"$files/Sample.umod"
cp "$files/Sample.umod" "$files/SAMPLE.UMOD"
# A compressed package: the signature, the stored name with its length, then the coded data.
{ printf '%b' "$(le32 1234)\\x0eDM-Sample.unr\\x00"; head -c 32 /dev/zero; } >"$files/DM-Sample.unr.uz"
{ printf '%b' "$(le32 5678)\\x0dTextures.utx\\x00"; head -c 32 /dev/zero; } >"$files/Textures.utx.uz"
cp "$files/DM-Sample.unr.uz" "$files/starts-like-uz"
declare -A expected_types=(
  [DM-Sample.unr]=application/x-unreal-map
  [Sample.umod]=application/x-unreal-umod [SAMPLE.UMOD]=application/x-unreal-umod
  [DM-Sample.unr.uz]=application/x-unreal-uz [Textures.utx.uz]=application/x-unreal-uz
)
for name in "${!expected_types[@]}"; do
  found=$(sandboxed env XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$files/$name" 2>&1) || true
  [[ "$found" == "${expected_types[$name]}" ]] || fail "$name is $found, not ${expected_types[$name]}"
done
# The types go by the name: a package's tag and a .uz's signature start too many other files.
for name in starts-like-uz CTF-NO-EXTENSION; do
  found=$(sandboxed env XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$files/$name" 2>&1) || true
  [[ "$found" != application/x-unreal-* ]] || fail "$name, which only starts as an Unreal file does, is $found"
done
# With the entry installed too, the desktop offers the program for each of them.
cp "$desktop" "$scratch/data/applications/"
for type in "${unreal_types[@]}"; do
  found=$(sandboxed xdg-mime query default "$type" 2>&1) || true
  [[ "$found" == vantorix.desktop ]] || fail "the application for $type is '$found'"
done

step "the manual page"
manual=$scratch/vantorix.1
gzip -dc "$unpacked/usr/share/man/man1/vantorix.1.gz" >"$manual"
grep -q "^\.TH VANTORIX 1 .*$VXP_VERSION" "$manual" || fail "the manual page's title line lacks the version"
for word in XDG_CONFIG_HOME XDG_DATA_HOME WINEPREFIX XDG_DESKTOP_DIR '\.SH FILES' '\.SH ENVIRONMENT'; do
  grep -q "$word" "$manual" || fail "the manual page does not mention $word"
done

step "lintian"
lintian_start=$SECONDS
sandboxed lintian --no-cfg --fail-on none --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian did not run"; }
echo "lintian took $((SECONDS - lintian_start)) s"
grep -E '^E: ' "$scratch/lintian.log" && fail "lintian reports errors"
# Each warning left is explained in the README's packaging section, by its tag.
while read -r tag; do
  grep -qF "\`$tag\`" "$VXP_SOURCE_DIR/README.md" || fail "lintian warning $tag is neither mended nor explained in README.md"
done < <(sed -n 's/^W: vantorix: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian.log" | sort -u)

step "installing into a private root"
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin"/{info,updates,triggers} "$root/var/log"
touch "$admin/status" "$admin/available"
dpkg_root() {
  sandboxed dpkg --root="$root" --admindir="$admin" --log="$root/var/log/dpkg.log" \
    --force-not-root --force-depends --force-script-chrootless "$@"
}
dpkg_root --install "$deb" >"$scratch/dpkg-install.log" 2>&1 ||
  { cat "$scratch/dpkg-install.log"; fail "dpkg --install"; finish; }
dpkg_root --listfiles vantorix >"$scratch/listfiles"
grep -qx /usr/bin/vantorix "$scratch/listfiles" || fail "dpkg does not list /usr/bin/vantorix"
command=$root/usr/bin/vantorix
[[ "$(realpath "$command")" == "$root/usr/lib/vantorix/vantorix" ]] || fail "the link leads to $(realpath "$command")"
version=$(sandboxed "$command" --version) || fail "the installed --version failed"
[[ "$version" == "Vantorix Pro $VXP_VERSION" ]] || fail "the installed program says: $version"
help=$(sandboxed "$command" --help) || fail "the installed --help failed"
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  grep -qF -- "${option//-/\\-}" "$manual" || fail "the manual page does not describe $option"
done
sandboxed "$command" --screenshot "$scratch/shot.png" || fail "the installed --screenshot failed"
cmp -s "$scratch/shot.png" "$VXP_SCREENSHOT" ||
  fail "the installed program's screenshot ($(file -b "$scratch/shot.png")) differs from the build's"

step "removing it"
dpkg_root --remove vantorix >"$scratch/dpkg-remove.log" 2>&1 || { cat "$scratch/dpkg-remove.log"; fail "dpkg --remove"; }
leftover=$(find "$root/usr" 2>/dev/null || true)
[[ -z "$leftover" ]] || fail "left in the root after removal: $leftover"
status=$(dpkg_root --status vantorix 2>/dev/null | sed -n 's/^Status: //p' || true)
[[ -z "$status" || "$status" == *not-installed* ]] || fail "dpkg still has it as: $status"

finish
