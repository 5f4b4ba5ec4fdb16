#pragma once

#include "settings.h"

#include <ostream>
#include <string>
#include <vector>

namespace chromaloom::testing {

// One decoding run whose exact result is known: an input, the settings as
// chromaloom-decode options, and the expected file or "error:" and a message.
struct GoldenCase {
    std::string Name, Input, Expected;
    std::vector<std::string> Flags;

    bool ExpectsError() const { return Expected.rfind("error:", 0) == 0; }
    std::string ErrorMessage() const { return Expected.substr(6); }
};

inline void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.Name;
}

std::string GoldenDir(); // with a trailing slash
std::vector<GoldenCase> ReadGoldenCases();
DecoderSettings SettingsFromFlags(const std::vector<std::string>& flags);

} // namespace chromaloom::testing
