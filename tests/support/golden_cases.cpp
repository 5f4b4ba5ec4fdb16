/*
 * Turns the tab-separated table of known decoding runs into GoldenCase records, and a record's
 * option words into DecoderSettings. The options stay plain words in the record, so the same row
 * can go to a command line or through SettingsFromFlags.
 */
#include "golden_cases.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chromaloom::testing {

std::string GoldenDir() {
    return std::string(CHROMALOOM_TEST_DATA) + "/golden/";
}

std::vector<GoldenCase> ReadGoldenCases() {
    std::ifstream in(GoldenDir() + "cases.tsv");
    if (!in)
        throw std::runtime_error("cannot read " + GoldenDir() + "cases.tsv");
    std::vector<GoldenCase> cases;
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        GoldenCase c;
        std::string flags;
        std::getline(fields, c.Name, '\t');
        std::getline(fields, c.Input, '\t');
        std::getline(fields, flags, '\t');
        std::getline(fields, c.Expected, '\t');
        // Splitting at white space turns "--rate 15000000" into two entries, and an empty column
        // into none.
        std::stringstream words(flags);
        for (std::string word; words >> word;)
            c.Flags.push_back(word);
        cases.push_back(c);
    }
    return cases;
}

DecoderSettings SettingsFromFlags(const std::vector<std::string>& flags) {
    DecoderSettings s;
    // Options come as name and value, so the loop steps by two; the bound keeps flags[i + 1]
    // inside the list. Settings not named keep their DecoderSettings defaults.
    for (std::size_t i = 0; i + 1 < flags.size(); i += 2) {
        const std::string& flag = flags[i];
        const std::string& value = flags[i + 1];
        if (flag == "--rate")
            s.SampleRate = std::stoi(value);
        else if (flag == "--subcarrier")
            s.SubcarrierFreq = std::stoi(value);
        else if (flag == "--system")
            s.ColourSystem = value == "ntsc" ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
        else if (flag == "--saturation")
            s.Saturation = std::stoi(value);
        else if (flag == "--brightness")
            s.Brightness = std::stoi(value);
        else
            throw std::invalid_argument("unknown flag " + flag);
    }
    return s;
}

} // namespace chromaloom::testing
