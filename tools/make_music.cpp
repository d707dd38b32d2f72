// Writes a generated piece of music as a sound file (the demo's music):
//   zelko_make_music OUT.(ogg|opus|mp3|flac|wav) SECONDS [QUALITY]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tone_encoder.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelko_make_music OUT.(ogg|opus|mp3|flac|wav) SECONDS [QUALITY 0-1]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string kind = out.substr(out.rfind('.') + 1);
  std::string error;
  const std::string bytes =
      zelko::tools::encode_tone(kind, std::atof(argv[2]), 2, argc > 3 ? std::atof(argv[3]) : 0.4, &error);
  if (bytes.empty()) {
    std::fprintf(stderr, "zelko_make_music: %s\n", error.c_str());
    return 1;
  }
  std::ofstream f(out, std::ios::binary);
  f << bytes;
  return f ? 0 : 1;
}
