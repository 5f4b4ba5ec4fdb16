// Loads one BMP as the window opens it, the samples and their grey copy, and
// exits: a load timed from outside, beside reading the file alone.
//   farm-bench --vs "sh -c 'cat FILE > /dev/null'" -- build/bench/load_file FILE
// With --samples it loads the samples alone.
#include "bmp_reader.h"
#include "image_pair.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    const bool samplesOnly = argc == 3 && std::string(argv[1]) == "--samples";
    if (argc != 2 && !samplesOnly) {
        std::fprintf(stderr, "usage: load_file [--samples] FILE.bmp\n");
        return 2;
    }
    try {
        if (samplesOnly) {
            const chromaloom::SourceImage samples = chromaloom::LoadBmp8(argv[2]);
            return samples.Empty() ? 1 : 0;
        }
        chromaloom::ImagePair pair;
        chromaloom::LoadImagePair(pair, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load_file: %s\n", e.what());
        return 1;
    }
    return 0;
}
