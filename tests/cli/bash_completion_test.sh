#!/usr/bin/env bash
# The generated completion as bash runs it: each case fills COMP_WORDS like bash would for the
# typed line and compares the offered words.
# Usage: bash_completion_test.sh COMPLETION-FILE KAVLO-CONVERT
set -uo pipefail
completion="$1" program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$HOME" "$work/files/subfolder"
mkdir -p "$work/files/sub folder"
touch "$work/files/some.mov" "$work/files/subtitles.srt" "$work/files/some clip.mov"

# shellcheck source=/dev/null
source "$completion" || exit 1
complete -p kavlo-convert >/dev/null || { echo "FAIL: nothing registered for kavlo-convert"; exit 1; }

failures=0
# expect "WORD|WORD..." typed-word...   (the last word is the one being completed)
expect() {
    local want="$1"
    shift
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _kavlo_convert
    local got
    # Words joined by "|" so that a name with a space shows as one word.
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' '|' | sed 's/|$//')"
    if [ "$got" != "$want" ]; then
        echo "FAIL: kavlo-convert $*: offered [$got], expected [$want]"
        failures=$((failures + 1))
    fi
}

expect "--profile" --prof
expect "--image|--image-pos|--input-option" --i
expect "-p" -p
expect "400|401|402|403|404" --profile 40
expect "400|401|402|403|404" -p 40
expect "full" --zoom f
expect "debug" --log-level d
expect "idle" --priority i
expect "VideoBitRate=|VideoEncoder=|VideoSize=" --set Video
expect "$work/files/sub folder|$work/files/subfolder" --output-dir "$work/files/s"
expect "$work/files/some clip.mov|$work/files/some.mov|$work/files/sub folder|$work/files/subfolder|$work/files/subtitles.srt" \
    --json "$work/files/s"
expect "$work/files/some clip.mov" -- "$work/files/some "
# After "--" everything is a file, even what looks like an option.
expect "" -- --prof
expect "" --trim 1

if [ "$failures" -eq 0 ]; then
    echo "bash completion: 1 passed, 0 failed"
    exit 0
fi
echo "bash completion: 0 passed, 1 failed"
exit 1
