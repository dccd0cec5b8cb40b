#!/bin/sh
# Fails when a library's objects use a symbol that only a library it may not
# link defines: the link-time half of the layering (the include paths are the
# compile-time half, see cmake/Layers.cmake). It catches what an include path
# cannot: a function of a higher layer declared by hand in a lower one.
#
#   check_layers.sh NM STAMP name=archive=allowed,allowed,... ...
#
# "allowed" lists the libraries the archive may call (the ones it links,
# directly or not). A symbol's owner is the library that defines it strongly
# (T, D, B, R); inline functions and templates, defined weakly wherever they
# are used, belong to no one.
set -eu
nm_tool=$1
stamp=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for spec in "$@"; do
  name=${spec%%=*}
  rest=${spec#*=}
  archive=${rest%%=*}
  "$nm_tool" -gP --defined-only "$archive" 2>/dev/null |
    awk -v lib="$name" 'NF >= 2 && $2 ~ /^[TDBR]$/ { print $1, lib }' >>"$work/owners"
done
sort -u -k1,1 "$work/owners" >"$work/owners.sorted"

status=0
for spec in "$@"; do
  name=${spec%%=*}
  rest=${spec#*=}
  archive=${rest%%=*}
  allowed=",$name,${rest#*=},"
  "$nm_tool" -gP --undefined-only "$archive" 2>/dev/null |
    awk 'NF >= 2 && $2 == "U" { print $1 }' | sort -u >"$work/undefined"
  join "$work/undefined" "$work/owners.sorted" |
    while read -r symbol owner; do
      case $allowed in
        *",$owner,"*) ;;
        *) echo "$name calls $owner, which is not below it: $symbol" ;;
      esac
    done >"$work/wrong"
  if [ -s "$work/wrong" ]; then
    cat "$work/wrong" >&2
    status=1
  fi
done
if [ $status -eq 0 ]; then
  touch "$stamp"
else
  rm -f "$stamp"
fi
exit $status
