// Writes a continuous capture of PAL colour bars for the window tests to
// open, 8-bit codes at 28636363 Hz as a capture card records them, and the
// colour image the decoder makes of one of its images at the default
// settings, imported as the window imports it:
//   write_test_capture CAPTURE.u8 SECONDS INDEX EXPECTED.bmp
#include "bmp_writer.h"
#include "capture_files.h"
#include "capture_signal.h"
#include "image_pair.h"
#include "import.h"
#include "open_capture.h"
#include "run.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: write_test_capture CAPTURE.u8 SECONDS INDEX EXPECTED.bmp\n", stderr);
        return 2;
    }
    try {
        chromaloom::testing::CaptureSignalOptions options;
        options.Seconds = std::stod(argv[2]);
        const std::vector<float> codes = chromaloom::testing::QuantiseTo8Bits(chromaloom::testing::MakeCapture(options));
        std::vector<float> levels(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            levels[i] = codes[i] / 255.0f;
        chromaloom::testing::WriteCapture(argv[1], chromaloom::testing::CaptureKind::U8, levels, options.Rate);

        chromaloom::CaptureOptions capture;
        capture.InputRate = options.Rate;
        const auto source = chromaloom::OpenCapture(argv[1], capture);
        chromaloom::ImportOptions import;
        import.Start = std::stoll(argv[3]);
        chromaloom::Importer importer(*source, import);
        chromaloom::SourceImage image;
        chromaloom::ImageRecord record;
        if (!importer.Next(image, record))
            throw std::runtime_error("the capture is shorter than that");
        chromaloom::ImagePair pair;
        chromaloom::SetImagePair(pair, image);
        chromaloom::UnwatchedRun quiet;
        chromaloom::Colourise(chromaloom::DecoderSettings{}, pair, quiet);
        chromaloom::SaveBmp24(*pair.ColourBitmap, argv[4]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_test_capture: %s\n", error.what());
        return 1;
    }
}
