// Writes a continuous capture of colour bars for the window tests to open:
//   write_test_capture PATH.u8 SECONDS [pal|ntsc]
// 8-bit codes at 28636363 Hz, as a capture card records them.
#include "capture_files.h"
#include "capture_signal.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: write_test_capture PATH.u8 SECONDS [pal|ntsc]\n", stderr);
        return 2;
    }
    try {
        chromaloom::testing::CaptureSignalOptions options;
        options.Seconds = std::stod(argv[2]);
        options.Pal = argc < 4 || std::string(argv[3]) != "ntsc";
        const std::vector<float> codes = chromaloom::testing::QuantiseTo8Bits(chromaloom::testing::MakeCapture(options));
        std::vector<float> levels(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            levels[i] = codes[i] / 255.0f;
        chromaloom::testing::WriteCapture(argv[1], chromaloom::testing::CaptureKind::U8, levels, options.Rate);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_test_capture: %s\n", error.what());
        return 1;
    }
}
