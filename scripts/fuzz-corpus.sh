#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets under DIR/seed/<target>: media made by the fixture
# generator plus the small files of the shared media folder, and a few hand-written inputs for
# the text parsers. Seeds are made here, never committed. Usage: fuzz-corpus.sh BUILD_DIR [small]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
small=${2:-}
seed=$build/corpus/seed
fixtures=$build/bin/kavlo-fixtures
media=${KAVLO_SHARED_MEDIA:-$(pwd)/../shared/media}
mkdir -p "$seed"/{fuzz_probe,fuzz_convert,fuzz_options,fuzz_ini,fuzz_settings,fuzz_write_failure,fuzz_cli,fuzz_feed_xml}

# Media: fixture kinds short enough to convert in a moment (the long clips add nothing a 2 s
# one does not), then whatever the shared folder holds under the size cap.
if [ -z "$(ls -A "$seed/fuzz_probe")" ]; then
  kinds=$("$fixtures" --list | awk '{print $1}' | grep -v -x -e minute -e sync-markers -e sync-markers-2997 -e sample -e mov-noise-motion)
  if [ -n "$small" ]; then kinds="mov-h264-aac mkv-h264-aac-subs mp3-with-cover wav-pcm truncated-faststart"; fi
  for k in $kinds; do
    "$fixtures" "$k" "$seed/fuzz_probe/$k" > /dev/null
  done
  if [ -d "$media" ] && [ -z "$small" ]; then
    find "$media" -maxdepth 1 -type f ! -name '*.md' -size -600k -exec cp {} "$seed/fuzz_probe/" \;
  fi
  # The conversion needs fewer and smaller files: each input costs a real conversion.
  find "$seed/fuzz_probe" -type f -size -300k -exec cp {} "$seed/fuzz_convert/" \;
fi

# Inputs that once found a fault stay in the corpus, so every run starts by replaying them.
copy_kept() {
  if [ -d "$1" ]; then find "$1" -maxdepth 1 -type f -exec cp {} "$seed/$2/" \; ; fi
}
copy_kept tests/core/regress fuzz_ini
copy_kept tests/cli/regress fuzz_cli
copy_kept tests/engine/regress fuzz_options
copy_kept tests/probe/regress fuzz_probe
copy_kept tests/probe/regress fuzz_convert
copy_kept tests/engine/transcode/regress fuzz_convert
copy_kept tests/update/regress fuzz_feed_xml

opt=$seed/fuzz_options
printf 'ss=0.5\n--\nvcodec=mpeg4\nb=300k\ns=160x120\nr=15\n' > "$opt/mpeg4"
printf 'itsoffset=-1\nmap=0.0\nmap=0.1\n--\nacodec=copy\nvcodec=copy\nt=1\nmetadata=title=x\n' > "$opt/copy"
printf -- '--\ntarget=pal-dvd\naspect=16:9\ncroptop=8\ncropbottom=8\npadleft=16\n' > "$opt/target"
printf -- '--\nvcodec=libx264\nvpre=medium\naq=4\nar=22050\nac=1\nsample_fmt=s16\n\fcrf=20\nflags=+loop\n' > "$opt/preset"
printf -- '--\nf=matroska\nnewsubtitle=\nscodec=srt\nvbsf=h264_mp4toannexb\nstreamid=0:33\n' > "$opt/streams"
printf -- '--\npix_fmt=yuv422p\nvcodec=mpeg2video\nintra_matrix=8,16,19,22,26,27,29,34\nrc_override=0,10,50\n' > "$opt/matrix"

cp data/*.ini "$seed/fuzz_ini/"
printf '[Main]\nFormatCode=mp4\n; comment\nOutPutDir=/tmp/out\n\n[lstformat]\n0=a\n1=b\nMain\tFormatCode\tmkv' > "$seed/fuzz_ini/edit"
printf '\xef\xbb\xbf[a]\r\nk = v \r\n[A]\r\nk=w\r\nnew\tkey\tvalue' > "$seed/fuzz_ini/crlf"

# Whole settings files: the shipped data, a profile section cut short and values out of range.
set_seed=$seed/fuzz_settings
cp data/*.ini "$set_seed/"
printf '[settings]\nFormatCode=400\nOutPutDir=\n[formatInfo400]\nparaVideoSize=0x0\nparaVolume=2147483647\nparaSampleRate=abc\nparaFrameRate=nan\nparaCha' > "$set_seed/broken"
printf '[settings]\r\nFormatCode=99999\r\n[formatInfo1]\r\nparaVideoBitRate= 768 \r\nparaChannel=9\r\nparaAudioBitRate=as source\r\n' > "$set_seed/ranges"

# Where the disk fills: the container (first byte: mp4, mov, mkv) and a byte of the output.
wf=$seed/fuzz_write_failure
printf '\x00\x00\x00\x00\x00' > "$wf/mp4-empty"
printf '\x01\x00\x00\x40\x00' > "$wf/mov-media"
printf '\x02\x7f\xff\xff\xff' > "$wf/mkv-late"
printf '\x00\xff\xff\xff\xf0' > "$wf/mp4-late"

xml=$seed/fuzz_feed_xml
printf '<?xml version="1.0" encoding="UTF-8"?>\n<XMLPackage>\n  <count number="2"/>\n  <videoversion number=" 3.4 "/>\n  <row0 info="New: faster H.265" url="https://example.org/news?id=1"/>\n  <row1 info="Tips" url="http://example.org/tips"/>\n</XMLPackage>\n' > "$xml/feed"
printf '<XMLPackage><count number="3"/><videoversion number="3.25"/><row2 info="x" url="javascript:alert(1)"/><row0 info="a"/><row0 info="b" url="file:///etc/passwd"/></XMLPackage>' > "$xml/links"
printf '<!DOCTYPE XMLPackage>\n<XMLPackage><count number="1"><![CDATA[x]]></count><videoversion number="4"/><!-- c --><row0 info="&amp;&#x41;" url="https://a.b/"/></XMLPackage>' > "$xml/syntax"

cli=$seed/fuzz_cli
printf -- '-p\0mp4\0--set\0VideoSize=640x480\0--trim=1:30,12.5\0a.mov\0b.avi' > "$cli/profile"
printf -- '--crop\00,0,2,2\0--font\0Arial,12,#FFFFFF,bold+italic\0--text-pos=10,20\0--text\0Hi\0x.mp4' > "$cli/editing"
printf -- '--option\0b=1M\0--input-option=ss=3\0-j\0 4\0--priority\0idle\0--log-level=debug\0--json\0--\0--x' > "$cli/engine"
printf -- '--zoom=lbox\0--brightness\0512\0--contrast=-100\0--alpha\0255\0--blend\0 2\0--no-default-size\0f' > "$cli/ranges"
