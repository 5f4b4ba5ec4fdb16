#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace chromaloom::testing {

// Every kind of file the capture readers take.
enum class CaptureKind { U8, S8, U16, S16, F32, Wav, Flac, Tbc };

// The extension a kind is known by, without the dot ("u8", ..., "tbc").
std::string ExtensionOf(CaptureKind kind);

// The stored value for a signal value `level`, where 0 maps to the bottom of
// the kind's range and 1 to its top (u8 0..255, s16 -32768..32767, u16, tbc
// 0..65535), rounded and clipped. f32 stores the level itself; WAV and FLAC
// store 16-bit signed samples.
double StoredValue(CaptureKind kind, double level);

// Writes `signal` (levels as above) as a capture at `path`. WAV keeps the
// true rate in its header; FLAC, which cannot, gets the usual placeholder of
// the rate in kHz. A .tbc also gets its sidecar, from TbcSidecar(rate, ...)
// with the signal cut into fields of `fieldWidth` x `fieldHeight`.
void WriteCapture(const std::filesystem::path& path, CaptureKind kind, std::span<const float> signal, double rate,
                  std::int32_t fieldWidth = 1135, std::int32_t fieldHeight = 313, bool pal = true);

// Writes `signal` as a WAV or FLAC capture of `bits`-bit integers (8, 16, 24
// or 32): the 16-bit samples WriteCapture stores, moved up to the wider width
// (or cut to 8 bits).
void WriteSoundCapture(const std::filesystem::path& path, CaptureKind kind, std::span<const float> signal, double rate,
                       int bits);

// A sidecar for `fields` line-locked fields whose blanking and 100 IRE / 0.7 V
// lie at signal levels `blanking` and `white` (0..1 of the 16-bit range).
nlohmann::json TbcSidecar(double rate, std::int32_t fieldWidth, std::int32_t fieldHeight, std::int64_t fields, bool pal,
                          double blanking = 0.25, double white = 0.75);

void WriteText(const std::filesystem::path& path, const std::string& text);

} // namespace chromaloom::testing
