# Sourced by bench/lossy_shapes.sh: the ordinary lossy inputs the commands are measured on.
# make_shape NAME FILE writes one of them (about 1 GiB at most); shapes lists their names.

shapes="1080p30-bframes-aac 720p30-noisy-aac pcm-2h-48k-stereo 240p60-30min-aac"

# libx264 and AAC as a camera or a screen recorder would write them; a little noise keeps
# the 1080p frames at a realistic size for crf 20, more noise makes the 720p frames about
# 250 KB each without B-frames (ultrafast uses none).
make_shape() {
  local ff=(nice ffmpeg -hide_banner -loglevel error -y -threads "${GEN_THREADS:-6}")
  local tone=(-f lavfi -i "sine=frequency=440:sample_rate=48000")
  case $1 in
    1080p30-bframes-aac)
      "${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30,noise=alls=8:allf=t" "${tone[@]}" \
        -t 20 -c:v libx264 -preset veryfast -crf 20 -bf 3 -c:a aac -b:a 128k -ac 2 "$2" ;;
    720p30-noisy-aac)
      "${ff[@]}" -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=60:allf=t" "${tone[@]}" \
        -t 120 -c:v libx264 -preset ultrafast -crf 31 -c:a aac -b:a 128k -ac 2 "$2" ;;
    pcm-2h-48k-stereo)
      "${ff[@]}" "${tone[@]}" -t 7200 -ac 2 -c:a pcm_s16le "$2" ;;
    240p60-30min-aac)
      "${ff[@]}" -f lavfi -i "testsrc2=size=320x240:rate=60" "${tone[@]}" \
        -t 1800 -c:v libx264 -preset ultrafast -crf 23 -c:a aac -b:a 96k -ac 2 "$2" ;;
    *) echo "unknown shape $1" >&2; return 2 ;;
  esac
}

# The file name of a shape: PCM comes as WAV, the rest as MP4.
shape_file() {
  case $1 in pcm-*) echo "$1.wav" ;; *) echo "$1.mp4" ;; esac
}
