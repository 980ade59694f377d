#pragma once

// WAV files of signed 16-bit PCM: a RIFF header, one "fmt " chunk and one "data" chunk, the
// plainest layout every audio library reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tintaro {

// The whole file for interleaved samples (host order; stored little-endian as WAV asks).
std::vector<std::uint8_t> encodeWav(int sampleRate, int channels,
                                    std::span<const std::int16_t> samples);

// Writes the file through a temporary one beside it, so a failed write never leaves half a clip
// for the game to find. False with *error set when it cannot.
bool writeWav(const std::string& path, int sampleRate, int channels,
              std::span<const std::int16_t> samples, std::string* error);

}  // namespace tintaro
