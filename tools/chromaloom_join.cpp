// chromaloom-join: puts the parts of a capture's video or images, made with
// chromaloom-decode --part K/N (or chromaloom-import --part K/N), back
// together into what one run over the whole capture makes, byte for byte.
#include "out_of_memory.h"
#include "part_join.h"
#include "stream_sinks.h"
#include "temporary_files.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

// Takes the last positional argument as the output and the ones before it as parts, then picks the
// kind of join from the first part alone: a folder goes to JoinImageParts, anything else to
// JoinVideoParts with a sink for standard output or a file. A parse error ends the run before any
// part is touched, and an exception from the join becomes a message and status 1.
int main(int argc, char** argv) {
    using namespace chromaloom;
    CLI::App app{"Joins the parts of a capture (chromaloom-decode or chromaloom-import with --part K/N) into the "
                 "video or folder of images one run over the whole capture makes.",
                 "chromaloom-join"};
    app.footer("Usage:\n  chromaloom-join PART1.y4m ... PARTN.y4m OUTPUT.y4m   (- for standard output)\n"
               "  chromaloom-join PART1/ ... PARTN/ OUTDIR/\n"
               "Parts are given in order, 1 to N, all of them. A video is written whole or not at all; a folder\n"
               "gets its capture.json last. Exit status: 0 when joined, 1 on a failure, 2 on a usage error.");
    // Parts and output share one list. At least two values are demanded, so one part is left for
    // files.front() after the output is popped.
    std::vector<std::string> files;
    app.add_option("files", files, "The parts in order, then the output")->required()->expected(2, -1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // CLI11 also throws for --help, with code 0; its other codes are folded into 2.
        return code == 0 ? 0 : 2;
    }
    InstallInterruptCleanup();
    // A reader that closes the pipe then makes the write fail, instead of a signal ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string output = files.back();
    files.pop_back();
    try {
        if (std::filesystem::is_directory(files.front())) {
            JoinImageParts(files, output);
        } else if (output == "-") {
            StandardOutputSink sink;
            JoinVideoParts(files, sink);
        } else {
            FileSink sink(output);
            JoinVideoParts(files, sink);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-join: %s\n", FailureInWords(e).c_str());
        return 1;
    }
    return 0;
}
