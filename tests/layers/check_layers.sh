#!/usr/bin/env bash
# Every folder's library uses only the folders below it: each #include "X.h" of a folder's sources
# must name a header of the folder itself or of a folder it may use.
set -uo pipefail
cd "${VXP_SOURCE_DIR:?}"

declare -A uses=(
  [compat]=""
  [formats]=""
  [os]="formats compat"
  [ui/widgets]="os formats compat"
  [games]="os formats compat"
  [model]="games os formats compat"
  [ui]="ui/widgets model games os formats compat"
  [servers]="model games os formats compat"
  [maps]="model games ui/widgets formats os compat"
  [web]="servers model games os formats compat"
  [clock]="ui ui/widgets model games os formats compat"
  [app]="clock web maps servers ui ui/widgets model games os formats compat ui/skin"
)

declare -A home
for folder in "${!uses[@]}" ui/skin; do
  for header in "$folder"/*.h; do
    [[ -e $header ]] && home[$(basename "$header")]=$folder
  done
done

status=0
for folder in "${!uses[@]}"; do
  allowed=" $folder ${uses[$folder]} "
  for source in "$folder"/*.cpp "$folder"/*.h; do
    [[ -e $source ]] || continue
    while read -r header; do
      owner=${home[$header]:-}
      [[ -z $owner ]] && continue # a header of Qt or the system
      if [[ $allowed != *" $owner "* ]]; then
        echo "$source includes $header from $owner/, which $folder/ may not use"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$source")
  done
done
exit $status
