#!/usr/bin/env bash
# Each way of giving the access token: it reaches the bundle's Info.plist and nothing else in the build
# tree, CMakeCache.txt above all; the old cache setting is refused and taken out of the cache.
set -uo pipefail
cmake=$1 source=$2 compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
token='tok&en<secret>-7f3a'
escaped='tok&amp;en&lt;secret&gt;-7f3a'
failures=0
fail() {
  echo "FAIL ($1): $2"
  failures=$((failures + 1))
}

configure() {  # name, then extra arguments; the environment is the caller's
  local dir=$work/$1
  shift
  "$cmake" -S "$source" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DQUILLMERE_TESTS=OFF "$@" \
    >"$dir.log" 2>&1
}

# The token in no file of the build tree but the Info.plist, which only its owner may read.
only_in_plist() {
  local dir=$work/$1 plist=$work/$1/bin/Quillmere.appex/Info.plist
  grep -q "<string>$escaped</string>" "$plist" || fail "$1" "Info.plist lacks the token"
  [ "$(stat -c %a "$plist")" = 600 ] || fail "$1" "Info.plist is not owner-only"
  local leaks
  leaks=$(grep -rlF -e 'secret' "$dir" | grep -v '/bin/Quillmere.appex/Info.plist$')
  [ -z "$leaks" ] || fail "$1" "the token is in $leaks"
}

printf '%s\n' "$token" >"$work/token"
chmod 600 "$work/token"
configure file -DQUILLMERE_ACCESS_TOKEN_FILE="$work/token" || fail file "configure failed: $(tail -n 5 "$work/file.log")"
only_in_plist file
grep -q "^QUILLMERE_ACCESS_TOKEN_FILE:FILEPATH=$work/token\$" "$work/file/CMakeCache.txt" ||
  fail file "the cache does not keep the token file's path"

QUILLMERE_ACCESS_TOKEN=$token configure environment || fail environment "configure failed"
only_in_plist environment

configure none || fail none "configure failed"
! grep -q CFBundleKVR "$work/none/bin/Quillmere.appex/Info.plist" || fail none "a token key without a token"

if configure option -DQUILLMERE_ACCESS_TOKEN="$token"; then fail option "the cache setting was accepted"; fi
grep -q 'QUILLMERE_ACCESS_TOKEN_FILE' "$work/option.log" || fail option "the refusal does not say what to use"
! grep -rqF 'secret' "$work/option" || fail option "the token stayed in the build tree"

configure missing -DQUILLMERE_ACCESS_TOKEN_FILE="$work/absent" && fail missing "a missing token file was accepted"

[ "$failures" -eq 0 ] && echo "access token: only in the Info.plist"
exit "$failures"
