// Sidecars that are nested deep, swollen or hold huge values: each is read in
// bounded memory and depth and refused, or read, with a short message.
#include "tbc_sidecar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace chromaloom {
namespace {

// Feeds hostile sidecar text to ParseTbcSidecar and checks how it ends: in a short CaptureError,
// or in a correct layout. The refusal tests start from a small valid text, swap one value for a
// deep or huge one, and look for a fragment of the message and a bound on its length. The last
// test streams its input from a buffer that repeats one block, so the text is never held whole by
// the test.
const std::string Parameters =
    "\"fieldWidth\":1135,\"fieldHeight\":313,\"black16bIre\":16384,\"white16bIre\":54016,\"system\":\"PAL\"";

// videoParameters with sampleRate given as `rate`, then `more` (members of the root).
std::string Sidecar(const std::string& rate, const std::string& more = "") {
    // Both arguments are pasted in raw, so rate may be any JSON value and more must bring its own
    // leading comma.
    return "{\"videoParameters\":{\"sampleRate\":" + rate + "," + Parameters + "},\"fields\":[{},{}]" + more + "}";
}

// Only CaptureError is turned into text; any other exception escapes and fails the test. A
// successful read gives a fixed phrase that matches none of the expected messages.
std::string ErrorOf(const std::string& text) {
    std::istringstream in(text);
    try {
        ParseTbcSidecar(in, "x.tbc.json");
    } catch (const CaptureError& error) {
        return error.what();
    }
    return "(read without error)";
}

std::string Nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(TbcSidecar, DeepNestingIsRefusedWithAShortMessage) {
    struct Case {
        std::string name;
        std::string text;
    };
    for (const std::size_t depth : {100u, 10'000u, 1'000'000u}) {
        const std::string arrays = Nested(depth, '[', ']');
        std::string objects;
        // Depth 2 gives {"a":{"a":0}}.
        for (std::size_t i = 0; i < depth; ++i)
            objects += "{\"a\":";
        objects += '0';
        objects.append(depth, '}');
        // The replacements search a second, identical Sidecar text for the offset, as the one
        // being changed is a temporary. The 5 covers PAL with its quotes, and the 3 covers the
        // list's bracket and its first empty field.
        const Case cases[] = {
            {"sampleRate", Sidecar(arrays)},
            {"system", Sidecar("17734375").replace(Sidecar("17734375").find("\"PAL\""), 5, objects)},
            {"an ignored key", Sidecar("17734375", ",\"extra\":" + arrays)},
            {"a field", Sidecar("17734375").replace(Sidecar("17734375").find("[{}"), 3, "[" + objects)},
            {"the root", arrays},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " at depth " + std::to_string(depth));
            const std::string error = ErrorOf(c.text);
            EXPECT_NE(error.find("x.tbc.json nests values more than 16 levels deep"), std::string::npos) << error;
            // The same bound at every depth shows that the message does not grow with the input.
            EXPECT_LT(error.size(), 200u) << error;
        }
    }
}

TEST(TbcSidecar, QuotedValuesAreCutShort) {
    const std::string longText(1 << 20, 'N');
    // After the edits below, longNumber is 5. and 2^20 zeros, while hugeNumber is 1 and 2^20
    // zeros, far above a double's limit of about 1.8e308.
    std::string longNumber((1 << 20) + 2, '0'), hugeNumber((1 << 20) + 1, '0');
    longNumber.replace(0, 2, "5."); // 5 Hz, in a million digits
    hugeNumber[0] = '1';            // beyond any double
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {Sidecar("[1,2,3]"), "videoParameters.sampleRate is an array, not a number"},
        {Sidecar("{\"hz\":17734375}"), "videoParameters.sampleRate is an object, not a number"},
        {Sidecar("\"" + longText + "\""), "videoParameters.sampleRate is \"NNNNN"},
        {Sidecar(longNumber), "videoParameters.sampleRate is 5.0000000000"},
        {Sidecar(hugeNumber), "is not valid JSON: [json.exception.out_of_range.406] number overflow"},
        {Sidecar("17734375").replace(Sidecar("17734375").find("\"PAL\""), 5, "\"" + longText + "\""),
         "videoParameters.system is \"NNNN"},
        {Sidecar("17734375").replace(Sidecar("17734375").find("\"PAL\""), 5, "\"SECAM\""),
         "videoParameters.system is \"SECAM\"; only"},
        {Sidecar("17734375") + "\"" + longText + "\"", "is not valid JSON"},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.says), std::string::npos) << error.substr(0, 300);
        EXPECT_LT(error.size(), 300u) << error.substr(0, 300);
    }
}

// Gives `prefix`, `count` copies of `repeated`, then `suffix`, without holding them.
class RepeatingText : public std::streambuf {
public:
    RepeatingText(std::string prefix, std::string repeated, std::size_t count, std::string suffix)
        : parts_{std::move(prefix), std::move(repeated), std::move(suffix)}, left_(count) {}

protected:
    // Called whenever the current text is used up. With a count of 2 the calls give prefix,
    // repeated, repeated, suffix, then end of file; a count of 0 skips the repeated part. Each
    // part given must be non-empty, since a character is returned from it.
    int_type underflow() override {
        while (part_ < 3) {
            std::string& text = parts_[part_];
            if (part_ == 1 && left_ > 0) {
                --left_;
            } else if (part_ == 1 || given_) {
                ++part_;
                // Cleared so that the suffix is still handed out once.
                given_ = false;
                continue;
            }
            given_ = true;
            setg(text.data(), text.data(), text.data() + text.size());
            // The conversion keeps a 0xFF byte distinct from end of file.
            return traits_type::to_int_type(text[0]);
        }
        return traits_type::eof();
    }

private:
    std::string parts_[3];
    std::size_t left_;
    std::size_t part_ = 0;
    bool given_ = false;
};

// 100 MB of a key the reader ignores, and a field list among it: the layout
// is read and the fields counted (the memory it takes is measured by hand).
TEST(TbcSidecar, ASwollenIgnoredKeyIsPassedOver) {
    // 125 times 8 characters make 1000 bytes, and 100,000 copies make the 100 MB. Every copy ends
    // in a comma, so the suffix starts with a last 0 to close the array validly.
    std::string block;
    for (int i = 0; i < 125; ++i)
        block += "1234567,";
    RepeatingText text("{\"ignored\":[", block, 100'000,
                       "0],\"videoParameters\":{\"sampleRate\":17734375," + Parameters + "},\"fields\":[{},{},{}]}");
    std::istream in(&text);
    const TbcLayout layout = ParseTbcSidecar(in, "x.tbc.json");
    EXPECT_EQ(layout.Fields, 3);
    EXPECT_EQ(layout.FieldWidth, 1135);
    EXPECT_EQ(layout.SampleRate, 17734375);
}

} // namespace
} // namespace chromaloom
