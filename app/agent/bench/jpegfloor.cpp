// The floor of the frame path: the CPU time libjpeg-turbo alone needs to
// encode one camera frame, with the settings the program uses.
//   jpeg_floor PICTURE.jpg [frames]
// Decodes the picture to the camera's 32-bit layout once, then encodes it
// `frames` times and prints "floor_ms_per_frame <ms>".
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <turbojpeg.h>

namespace {

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PICTURE.jpg [frames]\n", argv[0]);
    return 2;
  }
  const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
  FILE *file = std::fopen(argv[1], "rb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> jpeg;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    jpeg.insert(jpeg.end(), chunk, chunk + n);
  std::fclose(file);

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colours) != 0) {
    std::fprintf(stderr, "not a JPEG: %s\n", tjGetErrorStr2(decoder));
    return 1;
  }
  std::vector<unsigned char> argb(size_t(width) * height * 4);
  if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), argb.data(), width, width * 4, height, TJPF_ARGB, 0) != 0) {
    std::fprintf(stderr, "cannot decode: %s\n", tjGetErrorStr2(decoder));
    return 1;
  }
  tjDestroy(decoder);

  tjhandle encoder = tjInitCompress();
  std::vector<unsigned char> out(tjBufSize(width, height, TJSAMP_420));
  unsigned long total = 0;
  const double start = cpuMs();
  for (int i = 0; i < frames; ++i) {
    unsigned char *dst = out.data();
    unsigned long size = out.size();
    if (tjCompress2(encoder, argb.data(), width, width * 4, height, TJPF_ARGB, &dst, &size, TJSAMP_420, 80,
                    TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
      std::fprintf(stderr, "cannot encode: %s\n", tjGetErrorStr2(encoder));
      return 1;
    }
    total += size;
  }
  const double used = cpuMs() - start;
  tjDestroy(encoder);
  std::printf("size %dx%d\nfloor_ms_per_frame %.3f\nfloor_bytes_per_frame %lu\n", width, height, used / frames,
              total / frames);
  return 0;
}
