// What this build is made of, with the licences of each part; names are not translated.
export const BUILT_WITH: readonly { name: string; licences: string }[] = [
  { name: "whisper.cpp and ggml", licences: "MIT" },
  { name: "Whisper speech models", licences: "MIT" },
  { name: "Parakeet speech models", licences: "CC BY 4.0" },
  { name: "GTK 3 and WebKitGTK 4.1", licences: "LGPL-2.1+ / BSD-2-Clause" },
  { name: "React, TypeScript, Tailwind CSS, Motion, i18next", licences: "MIT / Apache-2.0" },
  // Debian builds its FFmpeg with GPL parts enabled, so the programs shipped beside Murmelo are GPL.
  { name: "FFmpeg (ffmpeg, ffprobe and its libraries)", licences: "GPL-2.0+" },
  { name: "Liberation Serif", licences: "SIL OFL 1.1" },
  {
    name: "SQLite, libHaru, minizip, libcurl, ICU, Brotli, PulseAudio, nlohmann/json, KISS FFT, Lucide icons",
    licences: "Public Domain / Zlib / curl / Unicode-3.0 / MIT / LGPL-2.1+ / BSD-3-Clause / ISC",
  },
  { name: "Parakeet engine of whisper.cpp", licences: "MIT" },
];
