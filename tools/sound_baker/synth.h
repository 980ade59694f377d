#pragma once

// Small additive and noise synthesiser for the sound effects and music the build makes from
// recipes (see sound_kit.h). Works on float stereo buffers; independent of SDL.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tintaro::synth {

constexpr int kSampleRate = 44100;

enum class Wave { Sine, Triangle, Square, Saw, Noise };

// Attack, decay and release in seconds; sustain is a level 0..1. Every stage is linear and the
// release ends at 0, so a note never starts or stops with a jump.
struct Envelope {
    float attack = 0.005f, decay = 0.1f, sustain = 0.7f, release = 0.1f;
    // Level at t seconds after the start of a note held for `gate` seconds.
    float at(float t, float gate) const;
};

struct Voice {
    Wave wave = Wave::Sine;
    float freq = 440;   // Hz at the start
    float freqEnd = 0;  // Hz reached at the end of the gate (exponential glide); 0: no glide
    float start = 0;    // seconds into the clip
    float gate = 0.1f;  // seconds held before the release
    Envelope env;
    float gain = 0.5f;
    float pan = 0;                                              // -1 left .. 1 right
    float lowpass = 0;                                          // Hz, 0: off
    float highpass = 0;                                         // Hz, 0: off
    std::vector<std::pair<float, float>> partials{{1.f, 1.f}};  // frequency ratio, amplitude
    float vibratoRate = 0, vibratoDepth = 0;                    // Hz, semitones
    std::uint32_t seed = 1;                                     // noise

    // How long the voice sounds: a note that decays to silence ends there, however long held.
    float seconds() const {
        const float held = gate + env.release;
        return env.sustain <= 0 ? std::min(held, env.attack + env.decay) : held;
    }
};

// Interleaved stereo float samples.
using Buffer = std::vector<float>;

// Adds the voice into the buffer; with wrap, what runs past the end continues at the start so a
// looping clip has no seam.
void render(const Voice& v, Buffer& stereo, bool wrap);
// Feedback delay; with wrap the echoes of the end fall on the start.
void echo(Buffer& stereo, float delaySeconds, float feedback, float mix, bool wrap);
// Gain then a soft knee above kSoftKnee that never reaches full scale, so nothing clips.
constexpr float kSoftKnee = 0.7f;
std::vector<std::int16_t> toPcm(const Buffer& stereo, float gain);
// "A4" is 440 Hz; accepts C D E F G A B, then # or b, then an octave (-1..9).
std::optional<float> noteFrequency(std::string_view name);

}  // namespace tintaro::synth
