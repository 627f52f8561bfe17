#!/usr/bin/env bash
# The run command as a person uses it, on a copy of the checkout whose build
# step finds the programs already built: its help prints only help and names
# every option the README lists, and it starts the client with each option.
# Usage: run_command.sh CHECKOUT CLIENT SERVICE
set -euo pipefail
checkout=$1 client=$2 service=$3
# The copy's own build folder, whatever folder the caller's tests build in.
unset BUILD_DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build-release/src/app" "$work/build-release/src/service"
cp "$checkout/scripts/run" "$work/scripts/run"
printf '#!/usr/bin/env bash\n' >"$work/scripts/setup"
chmod +x "$work/scripts/setup"
ln -s "$checkout/resources" "$work/resources"
ln -s "$client" "$work/build-release/src/app/kestova"
ln -s "$service" "$work/build-release/src/service/kestova-service"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

help=$(bash "$work/scripts/run" --help) || fail "--help exits $?"
case $help in usage:*) ;; *) fail "--help does not start with its usage: $help" ;; esac
grep -q 'set -euo' <<<"$help" && fail "--help prints script lines: $help"
options() { grep -o -- '--[a-z-]*' | sort -u; }
listed=$(sed -n '/^  Options:/,/program itself/p' "$checkout/README.md" | options)
[ -n "$listed" ] || fail "the README lists no run-command options"
[ "$listed" = "$(options <<<"$help")" ] ||
  fail "the README lists $(echo $listed), the help $(options <<<"$help" | xargs)"

if bash "$work/scripts/run" --no-such-option >/dev/null 2>&1; then fail "an unknown option is taken"; fi
if bash "$work/scripts/run" --bluetooth radio >/dev/null 2>&1; then fail "--bluetooth radio is taken"; fi
# With a display, a picture is written only headless: said, not ignored.
said=$(DISPLAY=:0 bash "$work/scripts/run" --picture "$work/windowed.png" --data-root "$work/data" 2>&1) &&
  fail "--picture without --headless is taken with a display: $said"
grep -q -- '--picture goes with --headless' <<<"$said" || fail "--picture with a display says: $said"

# Relative folders are the caller's, not the checkout's.
mkdir "$work/caller"
status=0
(cd "$work/caller" && env -u DISPLAY -u WAYLAND_DISPLAY bash ../scripts/run --bluetooth simulated --headless \
  --screen-height 480 --data-root data --picture first.png) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--bluetooth simulated --headless exits $status: $(cat "$work/out")"
[ -s "$work/caller/first.png" ] || fail "no picture of the first screen in the caller's folder: $(cat "$work/out")"
[ -d "$work/caller/data" ] || fail "a relative --data-root is not made in the caller's folder: $(ls "$work")"
[ ! -e "$work/data" ] || fail "a relative --data-root is taken from the checkout"
# The hint for starting the service again holds in any folder.
again=$(sed -n 's/.*again after stopping it: \([^ ]*\) --port.*/\1/p' "$work/out")
(cd / && [ -x "$again" ]) || fail "the service's restart hint names '$again', not found from another folder"
exit "$failed"
