#pragma once

// Loudness as players hear it, measured the way broadcasters and stores do (ITU-R BS.1770-4,
// EBU R128): integrated loudness in LUFS over K-weighted, gated 400 ms blocks, and the true peak
// in dBTP, the highest level of the signal between its samples as well as on them. The baker
// brings every clip to one loudness with these, and the tests measure the written files.

#include <cstdint>
#include <span>
#include <vector>

namespace tintaro::loudness {

// What silence reads as: the absolute gate, below which no block counts.
constexpr double kSilence = -70;

// How the signal goes on beyond its ends: a one-shot clip is heard in silence, a loop runs into
// its own start.
enum class Surround { Silence, Loop };

// Integrated loudness in LUFS of interleaved samples at full scale ±1; kSilence when no block is
// above the gate. One or two channels (both weighted 1, as left and right are).
double integrated(std::span<const float> samples, int channels, int sampleRate,
                  Surround surround = Surround::Silence);

// True peak in dBTP: the largest magnitude of the signal four times oversampled; -inf for
// silence.
double truePeak(std::span<const float> samples, int channels);

// 16-bit PCM as full-scale floats.
std::vector<float> toFloat(std::span<const std::int16_t> pcm);

}  // namespace tintaro::loudness
