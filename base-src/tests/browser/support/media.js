// Real media files made at run time with ImageMagick and FFmpeg.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

export function makeImage(folder, name, width, height, colour) {
  const file = path.join(folder, name);
  execFileSync('convert', ['-size', `${width}x${height}`, `xc:${colour}`, '-fill', '#F4F7FB',
    '-draw', `circle ${width / 2},${height / 2} ${width / 2},${height / 3}`, '-quality', '80', file]);
  return file;
}

// A video above the services' 100000-byte minimum for a real video.
export function makeVideo(folder, name, seconds = 3) {
  const file = path.join(folder, name);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=640x360:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-c:v', 'libx264', '-b:v', '900k',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-movflags', '+faststart', file]);
  return file;
}
