#!/usr/bin/env bash
# scripts/window_shots over the built window layout test: a filter that picks
# no window is refused before the folder is touched; one that picks a window
# replaces the earlier screenshots (only where Xvfb and openbox are installed).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail()
{
  echo "FAIL: $*" >&2
  sed 's/^/  | /' "$work/err" >&2
  failed=1
}
# A folder as an earlier run left it.
earlier()
{
  rm -rf "$work/shots"
  mkdir "$work/shots"
  touch "$work/shots/.window-shots" "$work/shots/Old.png"
}
shots() { "$root/scripts/window_shots" "$work/shots" "$1" >"$work/out" 2>"$work/err"; }

# Nothing at all, and tests that take no screenshot.
for filter in 'NoSuchWindow*' 'PlotAxes.*'; do
  earlier
  if shots "$filter"; then
    fail "'$filter' was taken"
  fi
  grep -qF "no window matches the filter '$filter'" "$work/err" || fail "'$filter' without its message"
  [ -e "$work/shots/Old.png" ] || fail "'$filter' removed the earlier screenshots"
done

if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  earlier
  # On xcb the system's D-Bus library keeps an allocation for the life of the
  # process, which LeakSanitizer (in a sanitizer build) would take for ours.
  printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
  LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp" \
    shots 'AllWindows/WindowLayout.*/Update' || fail "one window's screenshot failed"
  [ ! -e "$work/shots/Old.png" ] || fail "the earlier screenshots stayed"
  [ -s "$work/shots/Update.png" ] || fail "no screenshot of the window"
else
  echo "Xvfb or openbox is missing: only the refusals were checked"
fi
exit "$failed"
