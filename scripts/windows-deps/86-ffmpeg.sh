# Windows step: ffmpeg.exe, from Debian 13's FFmpeg 7.1 (Debian 12 has 5.1),
# with what the downloads need and nothing more: stream copy between MP4/M4A,
# WebM/Matroska, MPEG-TS/HLS and MP3 (DASH as output only: reading manifests
# needs libxml2, and yt-dlp reads them itself), the audio decoders of the MP3
# conversion and LAME's encoder. LGPL v2.1 or later (no GPL parts). Installed
# as $prefix/bin/ffmpeg.exe.
folder=$(in_trixie source_of ffmpeg)
in_trixie keep_source ffmpeg
if ! built ffmpeg "$folder"; then
  echo "== ffmpeg"
  work=$cache/build/ffmpeg
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$folder/configure" --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
    --cross-prefix=$host- --cc=$host-gcc-posix --cxx=$host-g++-posix --pkg-config=pkg-config \
    --pkg-config-flags=--static --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib -static" \
    --disable-autodetect --disable-everything --disable-doc --disable-debug --disable-x86asm \
    --disable-ffplay --disable-ffprobe --disable-avdevice --disable-swscale --disable-postproc \
    --enable-static --disable-shared --enable-w32threads --enable-zlib --enable-schannel --enable-libmp3lame \
    --enable-protocol=file,pipe,http,https,tcp,tls,crypto,data \
    --enable-demuxer=mov,matroska,mpegts,hls,mp3,aac,ogg,concat \
    --enable-muxer=mp4,ipod,mov,matroska,webm,mpegts,hls,dash,mp3,adts \
    --enable-decoder=aac,aac_latm,opus,vorbis,mp3,mp3float \
    --enable-encoder=libmp3lame \
    --enable-parser=aac,aac_latm,h264,hevc,vp8,vp9,av1,opus,vorbis,mpegaudio \
    --enable-bsf=aac_adtstoasc,h264_mp4toannexb,hevc_mp4toannexb,extract_extradata,vp9_superframe,av1_frame_split \
    --enable-filter=aresample,aformat,anull,atrim,format,null,trim,copy >/dev/null &&
    make -j"$jobs" ffmpeg.exe >/dev/null)
  mkdir -p "$prefix/bin"
  cp "$work/ffmpeg.exe" "$prefix/bin/ffmpeg.exe"
  mark_built ffmpeg "$folder"
fi
