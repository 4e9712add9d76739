#!/usr/bin/env bash
# Writes the videos of the videoFrame tests into DIR with Debian's ffmpeg: a pattern in
# uncompressed 32-bit BGRA, whose every pixel tells its column (red), row (green) and frame
# (blue, 8 a frame), at 10 frames a second; the same picture in the codecs that Windows
# users bring; and a file with sound only.
#   make_videos.sh DIR
set -euo pipefail
dir="$1"
mkdir -p "$dir"
ffmpeg=(ffmpeg -hide_banner -loglevel error -y)
pattern() {  # seconds
  echo "color=black:s=200x150:r=10:d=$1,format=gbrp,geq=r=X:g=Y:b=N*8"
}

"${ffmpeg[@]}" -f lavfi -i "$(pattern 3),format=bgra" -c:v rawvideo -pix_fmt bgra "$dir/pattern-3s-bgra.avi"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 1.5),format=bgra" -c:v rawvideo -pix_fmt bgra "$dir/pattern-1500ms-bgra.avi"

"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v libx264 -pix_fmt yuv420p "$dir/pattern-h264.mp4"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v mpeg4 -pix_fmt yuv420p "$dir/pattern-mpeg4.mp4"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v mjpeg -pix_fmt yuvj420p "$dir/pattern-mjpeg.avi"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v wmv2 -pix_fmt yuv420p "$dir/pattern-wmv2.wmv"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v rawvideo -pix_fmt yuv420p "$dir/pattern-yuv420p.avi"
"${ffmpeg[@]}" -f lavfi -i "$(pattern 2)" -c:v rawvideo -pix_fmt bgr24 "$dir/pattern-bgr24.avi"

"${ffmpeg[@]}" -f lavfi -i "sine=frequency=440:duration=2" -c:a pcm_s16le "$dir/tone.wav"
