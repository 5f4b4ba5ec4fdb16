// The line-locked capture's sidecar reader on JSON text built from the bytes:
// an object with videoParameters and fields, each value the reader needs
// believable, any value or missing, other members drawn from the keys a
// sidecar holds and from any text, values at and beyond every limit, names,
// nesting far deeper than any sidecar, and swollen lists.
// The reader may refuse the text only with a CaptureError whose message stays
// short; a layout it accepts holds the values the import relies on.
#include "tbc_sidecar.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr const char* Keys[] = {"videoParameters", "fields",      "sampleRate",  "fieldWidth",   "fieldHeight",
                                "black16bIre",     "white16bIre", "system",      "isSourcePal",  "isFirstField",
                                "seqNo",           "dropOuts",    "startx",      "pcmAudioParameters"};
// The values the reader needs, each with a few a sidecar may hold.
struct Parameter {
    const char* Key;
    std::array<const char*, 3> Believable;
};
constexpr Parameter Parameters[] = {
    {"sampleRate", {"17734375", "14318181.8", "5e6"}}, {"fieldWidth", {"1135", "910", "320"}},
    {"fieldHeight", {"313", "263", "200"}},            {"black16bIre", {"16384", "15360", "0"}},
    {"white16bIre", {"54016", "51200", "65535"}},      {"system", {"\"PAL\"", "\"NTSC\"", "\"PAL-M\""}},
    {"isSourcePal", {"true", "false", "1"}},
};
constexpr const char* Names[] = {"PAL", "NTSC", "PAL-M", "", "pal", "P\\u0041L", "\\ud800"};

class SidecarText {
public:
    explicit SidecarText(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    std::string Sidecar() {
        // Each value the reader needs: believable, any value, or missing; then a few others.
        std::string text = "{\"videoParameters\":{";
        bool first = true;
        for (const Parameter& parameter : Parameters) {
            const int choice = bytes_.ConsumeIntegralInRange(0, 3);
            if (choice == 3)
                continue;
            text += (first ? "\"" : ",\"") + std::string(parameter.Key) + "\":" +
                    (choice < 2 ? bytes_.PickValueInArray(parameter.Believable) : Value(1));
            first = false;
        }
        for (int i = bytes_.ConsumeIntegralInRange(0, 3); i > 0; --i, first = false)
            text += (first ? "" : ",") + Key() + ":" + Value(1);
        text += "},\"fields\":[";
        const int fields = bytes_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < fields; ++i)
            text += (i ? "," : "") + Value(1);
        // A list swollen to many thousands of objects, all alike.
        if (bytes_.ConsumeBool())
            for (int i = bytes_.ConsumeIntegralInRange(0, 50000); i > 0; --i)
                text += (fields || i > 1 ? std::string(",") : std::string()) + "{}";
        text += "]";
        if (bytes_.ConsumeBool())
            text += "," + Key() + ":" + Value(1);
        text += "}";
        // Now and then a cut or a stray byte, for the parser's own errors.
        if (bytes_.ConsumeBool() && !text.empty()) {
            const auto at = bytes_.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
            text = bytes_.ConsumeBool() ? text.substr(0, at) : text.insert(at, 1, bytes_.ConsumeIntegral<char>());
        }
        return text;
    }

private:
    std::string Key() {
        if (bytes_.ConsumeBool())
            return "\"" + std::string(bytes_.PickValueInArray(Keys)) + "\"";
        return Quoted(bytes_.ConsumeRandomLengthString(64));
    }

    static std::string Quoted(const std::string& raw) {
        std::string text = "\"";
        for (const char c : raw)
            text += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return text + "\"";
    }

    std::string Value(int depth) {
        switch (bytes_.ConsumeIntegralInRange(0, depth > 6 ? 5 : 8)) {
        case 0:
            return std::to_string(bytes_.ConsumeIntegral<std::int64_t>());
        case 1: {
            const double number = bytes_.ConsumeFloatingPoint<double>();
            return std::isfinite(number) ? std::to_string(number) : "1e999";
        }
        case 2:
            return std::to_string(bytes_.PickValueInArray({0, 1, 199, 200, 313, 400, 401, 1135, 65535, 65536,
                                                           1000000, 17734375, 1000000000, -1}));
        case 3:
            return "\"" + std::string(bytes_.PickValueInArray(Names)) + "\"";
        case 4:
            return bytes_.PickValueInArray({"true", "false", "null"});
        case 5:
            return Quoted(std::string(bytes_.ConsumeIntegralInRange(0, 100000), 'x'));
        case 6: {
            // Nesting far deeper than any sidecar, in one run.
            const auto levels = bytes_.ConsumeIntegralInRange<std::size_t>(1, 200000);
            return std::string(levels, '[') + std::string(levels, ']');
        }
        case 7: {
            std::string text = "[";
            for (int i = bytes_.ConsumeIntegralInRange(0, 4); i > 0; --i)
                text += Value(depth + 1) + (i > 1 ? "," : "");
            return text + "]";
        }
        default: {
            std::string text = "{";
            for (int i = bytes_.ConsumeIntegralInRange(0, 4); i > 0; --i)
                text += Key() + ":" + Value(depth + 1) + (i > 1 ? "," : "");
            return text + "}";
        }
        }
    }

    FuzzedDataProvider& bytes_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chromaloom;
    FuzzedDataProvider bytes(data, size);
    std::istringstream text(SidecarText(bytes).Sidecar());
    try {
        const TbcLayout layout = ParseTbcSidecar(text, "x.tbc.json");
        const double lineSeconds = layout.FieldWidth / layout.SampleRate;
        if (!(layout.SampleRate >= 1e6 && layout.SampleRate <= 1e9) || layout.FieldHeight < 200 ||
            layout.FieldHeight > 400 || !(lineSeconds >= 56e-6 && lineSeconds <= 72e-6) ||
            !(layout.Black16 >= 0 && layout.Black16 < layout.White16 && layout.White16 <= 65535) ||
            layout.Fields < 0)
            std::abort();
    } catch (const CaptureError& error) {
        if (std::string(error.what()).size() > 400)
            std::abort();
    }
    return 0;
}
