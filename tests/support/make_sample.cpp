// Writes the synthetic colour-bar signals that samples/ ships, so that they can
// be made again: make_sample DIR
#include "bmp_writer.h"
#include "composite_signal.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample DIR\n");
        return 2;
    }
    using namespace chromaloom::testing;
    const auto write = [&](const std::string& name, const SignalOptions& options) {
        const auto bytes = EncodeBmp8(MakeColourBars(options));
        std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // The defaults of SignalOptions describe the PAL picture: 64 us at 15 MHz are 960 samples.
    write("pal_bars_960x312.bmp", {});
    SignalOptions ntsc;
    ntsc.Height = 525;
    // Rate and width belong together: a 64 us line at 14161000 Hz holds 906.3 samples, hence a
    // Width of 906. Change one and the other must follow.
    ntsc.SampleRate = 14161000;
    ntsc.Width = 906;
    ntsc.Subcarrier = 3579545;
    ntsc.Pal = false;
    write("ntsc_bars_906x525.bmp", ntsc);
    return 0;
}
