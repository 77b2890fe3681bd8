#!/usr/bin/env bash
# Converts every video of a folder tree with kavlo-convert, spread over several machines by GNU
# parallel. Each machine runs one kavlo-convert per file and reports it as one JSON line; the
# lines are collected on standard output (or in --report). The machines must see the library and
# the output folder at the same paths (a shared mount); parallel only carries the commands.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: convert-library.sh [options] FOLDER [-- KAVLO-CONVERT-OPTIONS...]
Converts every video file under FOLDER with kavlo-convert on the machines given to GNU parallel.

  -S, --sshlogin LOGINS   machines as parallel's --sshlogin takes them, comma-separated, e.g.
                          "4/alice@box1,2/box2,:" (":" is this machine; N/ = N files at once
                          there). Default ":".
  -j, --jobs N            files at once on each machine without its own N/ (default 1: the
                          encoders already use every core)
  -o, --output-dir DIR    output folder, the same path on every machine; the library's
                          folders are made again under it (FOLDER/a/b/clip.mov is written
                          into DIR/a/b). Default: each machine's stored output folder, flat
  -r, --report FILE       write the JSON lines to FILE instead of standard output
      --joblog FILE       parallel's job log; run again with the same FILE and --resume to
                          convert only the files that have not finished yet
      --resume            skip the files the job log says are done
      --extensions LIST   file endings to convert, comma-separated
                          (default mov,mp4,m4v,avi,mkv,mpg,mpeg,wmv,flv,webm,3gp,mts,m2ts,ts,vob)
      --program CMD       kavlo-convert's name or path on the machines (default kavlo-convert)
  -h, --help              this text

Everything after "--" goes to kavlo-convert, e.g. -- --profile "psp h.264" --jobs 1.
Exit status: 0 when every file converted, 1 when some did not, 2 for a bad command line.
TEXT
}

die_usage() {
    echo "convert-library.sh: $1" >&2
    echo "Try 'convert-library.sh --help'." >&2
    exit 2
}

sshlogin=":"
jobs=1
output_dir=""
report=""
joblog=""
resume=0
extensions="mov,mp4,m4v,avi,mkv,mpg,mpeg,wmv,flv,webm,3gp,mts,m2ts,ts,vob"
program="kavlo-convert"
folder=""
convert_options=()

need_value() { [ $# -ge 2 ] || die_usage "$1 needs a value"; }

while [ $# -gt 0 ]; do
    case "$1" in
        -S|--sshlogin) need_value "$@"; sshlogin="$2"; shift 2 ;;
        -j|--jobs) need_value "$@"; jobs="$2"; shift 2 ;;
        -o|--output-dir) need_value "$@"; output_dir="$2"; shift 2 ;;
        -r|--report) need_value "$@"; report="$2"; shift 2 ;;
        --joblog) need_value "$@"; joblog="$2"; shift 2 ;;
        --resume) resume=1; shift ;;
        --extensions) need_value "$@"; extensions="$2"; shift 2 ;;
        --program) need_value "$@"; program="$2"; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; convert_options=("$@"); break ;;
        -*) die_usage "unknown option $1" ;;
        *) [ -z "$folder" ] || die_usage "one FOLDER only (extra: $1)"; folder="$1"; shift ;;
    esac
done

[ -n "$folder" ] || die_usage "no FOLDER given"
[ -d "$folder" ] || die_usage "not a folder: $folder"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die_usage "bad value for --jobs: \"$jobs\" (expected a whole number above 0)"
[ "$resume" -eq 0 ] || [ -n "$joblog" ] || die_usage "--resume needs --joblog"
if ! command -v parallel >/dev/null 2>&1; then
    echo "convert-library.sh: GNU parallel is not installed (Debian: apt-get install parallel)" >&2
    exit 1
fi

# Absolute paths, because the machines do not share this shell's working folder.
folder="$(cd "$folder" && pwd)"
if [ -n "$output_dir" ]; then
    mkdir -p "$output_dir"
    output_dir="$(cd "$output_dir" && pwd)"
    convert_options=(--output-dir "$output_dir" "${convert_options[@]}")
fi

name_tests=()
IFS=',' read -r -a endings <<<"$extensions"
for e in "${endings[@]}"; do
    [ -n "$e" ] || continue
    [ ${#name_tests[@]} -eq 0 ] || name_tests+=(-o)
    name_tests+=(-iname "*.${e#.}")
done
[ ${#name_tests[@]} -gt 0 ] || die_usage "no file endings in --extensions"

parallel_options=(--null --quote --group --jobs "$jobs" --sshlogin "$sshlogin")
[ -z "$joblog" ] || parallel_options+=(--joblog "$joblog")
[ "$resume" -eq 0 ] || parallel_options+=(--resume)

# Each file goes with the output folder that mirrors its place in the library, so that equal
# names in different folders stay apart: "DIR/sub/folder" then the file, NUL-separated.
with_output_folders() {
    local file rel sub
    while IFS= read -r -d '' file; do
        rel="${file#"$folder"/}"
        sub=""
        [ "${rel%/*}" = "$rel" ] || sub="/${rel%/*}"
        printf '%s\0%s\0' "$output_dir$sub" "$file"
    done
}

run() {
    # --quote hands every word to the remote shell as it is, so names with spaces, quotes or
    # dollars arrive intact; -- keeps a file named like an option a file. The last --output-dir
    # given to kavlo-convert wins.
    local shape=()
    [ -z "$output_dir" ] || shape=(--output-dir {1})
    find "$folder" -type f \( "${name_tests[@]}" \) -print0 | sort -z | with_output_folders |
        parallel "${parallel_options[@]}" -N2 "$program" --json --quiet "${convert_options[@]}" "${shape[@]}" -- {2}
}

status=0
if [ -n "$report" ]; then
    run >"$report" || status=$?
else
    run || status=$?
fi
# parallel's status is the number of failed jobs (capped); the caller needs only "all or not".
[ "$status" -eq 0 ] || exit 1
