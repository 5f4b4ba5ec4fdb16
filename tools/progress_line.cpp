/*
 * Builds the text of a progress bar for a terminal of a given width. Text is first split into
 * glyphs, each holding its bytes and its width in columns, with a '?' of width 1 for what cannot
 * be decoded or printed. Measuring, cleaning and cutting all start from that list, so they agree
 * on every width. ProgressLine then shares the columns out between name, phase, bar and
 * percentage.
 */
#include "progress_line.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace chromaloom {

namespace {

constexpr int PhaseWidth = 8; // "decoding", the longest phase name
constexpr int MaxBar = 40;
constexpr int MinBar = 10;
constexpr int MinName = 12;
constexpr std::string_view Ellipsis = "...";

struct Glyph {
    std::string bytes;
    int width;
};

// Reads one UTF-8 sequence at `at`; 0 for a malformed one.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    // Needs at < text.size(). At least this one byte is consumed, even from a malformed sequence,
    // so the loop in Glyphs ends.
    const auto lead = static_cast<unsigned char>(text[at++]);
    int more = 0;
    char32_t code = 0;
    if (lead < 0x80)
        return lead;
    // 0xC0 and 0xC1 could only start overlong forms, so the check further down covers just three
    // and four bytes.
    if (lead >= 0xC2 && lead < 0xE0) {
        more = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        more = 2;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        more = 3;
        code = lead & 0x07;
    } else {
        return 0;
    }
    for (int i = 0; i < more; ++i) {
        // The byte that breaks a sequence is not consumed and is read next as a lead: E2 41
        // becomes "?A".
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    const bool overlong = (more == 2 && code < 0x800) || (more == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    return code;
}

// Widths as a UTF-8 terminal shows them, whatever the program's own locale.
int CodePointWidth(char32_t code) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // Control characters get -1 and so become '?': an escape or newline in a file name cannot move
    // the cursor.
    if (code < 0x80)
        return code >= 0x20 && code < 0x7F ? 1 : -1;
    if (!utf8)
        return -1;
    // uselocale changes the calling thread only, and the old locale is put back at once.
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width;
}

std::vector<Glyph> Glyphs(std::string_view text) {
    std::vector<Glyph> glyphs;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t code = NextCodePoint(text, at);
        const int width = code == 0 ? -1 : CodePointWidth(code);
        if (width < 0)
            glyphs.push_back({"?", 1});
        else
            glyphs.push_back({std::string(text.substr(start, at - start)), width});
    }
    return glyphs;
}

// The end of `text` in at most `columns` columns, "..." in front if cut.
std::string Tail(std::string_view text, int columns) {
    const std::vector<Glyph> glyphs = Glyphs(text);
    int width = 0;
    for (const Glyph& glyph : glyphs)
        width += glyph.width;
    if (width <= columns)
        return SafeText(text);
    std::string tail;
    int used = int(Ellipsis.size());
    // Takes whole glyphs from the end while they fit beside the dots: "holiday.bmp" in 8 columns
    // becomes "...y.bmp".
    for (auto glyph = glyphs.rbegin(); glyph != glyphs.rend() && used + glyph->width <= columns; ++glyph) {
        tail.insert(0, glyph->bytes);
        used += glyph->width;
    }
    return std::string(Ellipsis) + tail;
}

} // namespace

int DisplayWidth(std::string_view text) {
    int width = 0;
    for (const Glyph& glyph : Glyphs(text))
        width += glyph.width;
    return width;
}

std::string SafeText(std::string_view text) {
    std::string safe;
    for (const Glyph& glyph : Glyphs(text))
        safe += glyph.bytes;
    return safe;
}

std::string ProgressLine(std::string_view name, std::string_view phase, int percent, int columns) {
    char percentText[8];
    std::snprintf(percentText, sizeof percentText, "%3d%%", std::clamp(percent, 0, 100));
    std::string phaseText = SafeText(phase);
    // Padding keeps the bar in place when "reading" gives way to "decoding".
    phaseText.resize(std::max<std::size_t>(phaseText.size(), PhaseWidth), ' ');

    const int room = columns - 1; // the last column would wrap on some terminals
    const int percentWidth = 4;
    const int phaseAndPercent = PhaseWidth + 1 + percentWidth;
    const int barFrame = 3; // " [" and "]"; the space after it is the percentage's
    if (room < percentWidth)
        return {};
    // The narrowest bar has 5 cells, at room 21. From 13 to 20 phase and percentage remain, below
    // that the percentage alone.
    if (room < phaseAndPercent + barFrame + MinBar / 2)
        return room < phaseAndPercent ? std::string(percentText) : phaseText + " " + percentText;

    int nameWidth = DisplayWidth(name);
    const int barRoom = room - phaseAndPercent - barFrame;
    // At 40 columns barRoom is 23, which leaves a long name 12 columns; at 39 it is dropped, but a
    // 5-column name stays.
    if (nameWidth > 0 && barRoom - MinBar - 1 < std::min(nameWidth, MinName))
        nameWidth = 0; // no room for a useful part of the name
    // With 80 columns barRoom is 63. A 20-column name leaves 42, capped at 40; a 60-column name
    // leaves 2, raised to 10, and is cut to 52.
    const int bar = std::clamp(barRoom - (nameWidth > 0 ? nameWidth + 1 : 0), std::min(barRoom, MinBar), MaxBar);
    std::string line;
    if (nameWidth > 0)
        line = Tail(name, barRoom - bar - 1) + " ";
    // Rounds down, so a 40-cell bar at 99% has 39 marks and fills only at 100%.
    const int marks = std::clamp(percent, 0, 100) * bar / 100;
    line += phaseText + " [" + std::string(std::size_t(marks), '#') + std::string(std::size_t(bar - marks), ' ') +
            "] " + percentText;
    return line;
}

} // namespace chromaloom
