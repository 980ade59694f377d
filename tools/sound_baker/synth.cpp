/*
 * Turns note descriptions into 16-bit stereo sound. render() adds one voice at a time to a float
 * mix that the caller owns, echo() then works on that whole mix, and toPcm() converts the result,
 * so a voice rendered after echo() stays dry. Pitched waves are read from tables built on first
 * use and only read afterwards; noise and filter state start afresh with each voice, so the same
 * voice gives the same sound on every call. noteFrequency() stands apart and turns note names into
 * the Hz a voice needs.
 */
#include "sound_baker/synth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace tintaro::synth {
namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr int kTableBits = 11;
constexpr int kTableSize = 1 << kTableBits;

using Table = std::array<float, kTableSize + 1>;

// Band-limited to 32 harmonics, enough for the game's notes without audible aliasing.
Table makeTable(Wave w) {
    // The extra last entry closes the cycle, so interpolation can read idx + 1 at the last index,
    // 2047, without wrapping.
    Table t{};
    for (int i = 0; i <= kTableSize; ++i) {
        const double x = double(i) / kTableSize * 2 * 3.14159265358979;
        double v = 0;
        if (w == Wave::Sine) {
            v = std::sin(x);
        } else {
            for (int k = 1; k <= 32; ++k) {
                if (w == Wave::Square && k % 2 == 1) v += std::sin(k * x) / k * 4 / 3.14159265;
                if (w == Wave::Saw) v += std::sin(k * x) / k * 2 / 3.14159265 * (k % 2 ? 1 : -1);
                if (w == Wave::Triangle && k % 2 == 1) {
                    v += std::sin(k * x) / (k * k) * 8 / (3.14159265 * 3.14159265) *
                         ((k / 2) % 2 ? -1 : 1);
                }
            }
        }
        t[std::size_t(i)] = float(v);
    }
    return t;
}

// Indexed by the enum value, so the list must keep the order of Wave. Noise has no table and must
// not be passed in.
const Table& table(Wave w) {
    static const std::array<Table, 4> tables = {makeTable(Wave::Sine), makeTable(Wave::Triangle),
                                                makeTable(Wave::Square), makeTable(Wave::Saw)};
    return tables[std::size_t(w)];
}

// Smoothing factor of a one-pole low-pass: the share of the remaining distance covered per sample,
// about 0.133 at 1000 Hz.
float onePole(float hz) {
    return 1.f - std::exp(-kTwoPi * hz / kSampleRate);
}

}  // namespace

// The release falls from the level reached at the gate, not from sustain: with attack 0.1, gate
// 0.05 and release 0.1, it starts at 0.5 and is at 0.25 when t is 0.1. Stages of zero length fail
// their comparison, so nothing divides by zero.
float Envelope::at(float t, float gate) const {
    const auto held = [&](float s) {
        if (s < 0) return 0.f;
        if (s < attack) return s / attack;
        if (s < attack + decay) return 1.f - (1.f - sustain) * (s - attack) / decay;
        return sustain;
    };
    if (t < gate) return held(t);
    if (release <= 0) return 0.f;
    const float r = (t - gate) / release;
    return r >= 1 ? 0.f : held(gate) * (1.f - r);
}

void render(const Voice& v, Buffer& stereo, bool wrap) {
    const long frames = long(stereo.size() / 2);
    if (frames == 0) return;
    const long first = std::lround(double(v.start) * kSampleRate);
    const long count = std::lround(double(v.seconds()) * kSampleRate);
    // Equal-power pan: -1..1 maps to 0..90 degrees, so the squares of both sides add up to gain
    // squared. In the centre each side gets about 0.707 of the gain.
    const float angle = (std::clamp(v.pan, -1.f, 1.f) + 1) * kTwoPi / 8;
    const float left = std::cos(angle) * v.gain, right = std::sin(angle) * v.gain;
    const float lp = v.lowpass > 0 ? onePole(v.lowpass) : 0.f;
    const float hp = v.highpass > 0 ? onePole(v.highpass) : 0.f;
    // Log of the frequency ratio, so equal times give equal musical intervals: 440 to 880 Hz
    // passes 622 Hz halfway. Needs freq above 0.
    const double glide = v.freqEnd > 0 && v.gate > 0 ? std::log(double(v.freqEnd) / v.freq) : 0.0;
    const Table* tab = v.wave == Wave::Noise ? nullptr : &table(v.wave);
    // Phases are 32-bit fixed point, so they wrap by themselves; the top bits index the table.
    constexpr int kFracBits = 32 - kTableBits;
    constexpr float kFracScale = 1.f / float(1u << kFracBits);
    constexpr double kTurn = 4294967296.0;
    std::vector<std::uint32_t> phase(v.partials.size(), 0u), step(v.partials.size(), 0u);
    // The + 1 gives seed 0 a nonzero state; a xorshift generator started at 0 stays at 0.
    std::uint32_t rng = v.seed * 2654435761u + 1;
    float low = 0, high = 0;
    const float dt = 1.f / kSampleRate;
    // Glide and vibrato change slowly, so the pitch is worked out once a block.
    constexpr long kBlock = 32;
    float block[kBlock];
    for (long b0 = 0; b0 < count; b0 += kBlock) {
        const long n = std::min(kBlock, count - b0);
        if (!tab) {
            for (long i = 0; i < n; ++i) {
                rng ^= rng << 13;
                rng ^= rng >> 17;
                rng ^= rng << 5;
                block[i] = float(rng) / 2147483648.f - 1.f;
            }
        } else {
            const float t = float(b0) * dt;
            double f = v.freq;
            // Capped at 1, so the release stays at freqEnd.
            if (glide != 0) f *= std::exp(glide * std::min(1.0, double(t) / v.gate));
            if (v.vibratoDepth > 0) {
                f *= std::exp2(v.vibratoDepth / 12 * std::sin(kTwoPi * v.vibratoRate * t));
            }
            std::fill_n(block, n, 0.f);
            for (std::size_t k = 0; k < phase.size(); ++k) {
                const double hz = f * v.partials[k].first;
                // Partials above Nyquist would fold back as noise.
                if (hz >= kSampleRate / 2.0) continue;
                // A full turn is 2^32, so 440 Hz advances about 20.4 table entries a sample. The
                // Nyquist check above keeps the step below half a turn.
                const std::uint32_t inc = std::uint32_t(hz / kSampleRate * kTurn);
                const float amp = v.partials[k].second;
                std::uint32_t ph = phase[k];
                for (long i = 0; i < n; ++i) {
                    const std::uint32_t idx = ph >> kFracBits;
                    const float frac = float(ph & ((1u << kFracBits) - 1)) * kFracScale;
                    const float a = (*tab)[idx], c = (*tab)[idx + 1];
                    block[i] += amp * (a + (c - a) * frac);
                    ph += inc;
                }
                // Carried into the next block, so a pitch change bends the wave without a click.
                phase[k] = ph;
            }
        }
        // The envelope is straight lines, so it is exact enough to interpolate across a block.
        const float e0 = v.env.at(float(b0) * dt, v.gate);
        const float de = (v.env.at(float(b0 + n) * dt, v.gate) - e0) / float(n);
        long at = first + b0;
        // % keeps the sign of a negative position, hence the second step: -30 in 100 frames
        // becomes 70.
        if (wrap) at = ((at % frames) + frames) % frames;
        for (long i = 0; i < n; ++i, ++at) {
            if (wrap && at == frames) at = 0;
            float x = block[i];
            if (lp > 0) {
                low += lp * (x - low);
                x = low;
            }
            if (hp > 0) {
                high += hp * (x - high);
                x -= high;
            }
            // Skipped only after filtering, so a voice that begins before the buffer enters it
            // with its filters already settled.
            if (at < 0 || at >= frames) continue;
            x *= e0 + de * float(i);
            stereo[std::size_t(at) * 2] += x * left;
            stereo[std::size_t(at) * 2 + 1] += x * right;
        }
        if (!wrap && first + b0 + n >= frames) break;
    }
}

void echo(Buffer& stereo, float delaySeconds, float feedback, float mix, bool wrap) {
    const std::size_t frames = stereo.size() / 2;
    const std::size_t d = std::size_t(std::lround(double(delaySeconds) * kSampleRate));
    // A wrapped delay must be shorter than the clip, or the index n + frames - d below would go
    // under zero.
    if (d == 0 || frames == 0 || (wrap && d >= frames)) return;
    feedback = std::clamp(feedback, 0.f, 0.95f);
    // wet[n] = dry[n - d] + feedback * wet[n - d]; on a loop, going round several times settles
    // the echoes that cross the end.
    Buffer wet(stereo.size(), 0.f);
    // Enough passes for the feedback to decay to a thousandth: feedback 0.5 with a delay of a
    // quarter of the clip gives 1 + ceil(2.49) = 4. The 0.01 floor avoids log(0).
    const int rounds =
        wrap ? 1 + int(std::ceil(std::log(0.001) / std::log(std::max(feedback, 0.01f)) * double(d) /
                                 double(frames)))
             : 1;
    // Each pass overwrites wet, reading the end of the previous pass for the first d frames. The
    // dry signal must stay unchanged until all passes are done, so mixing waits for the loop
    // below.
    for (int r = 0; r < std::max(rounds, 1); ++r) {
        for (std::size_t n = 0; n < frames; ++n) {
            std::size_t from;
            if (n >= d) {
                from = n - d;
            } else if (wrap) {
                from = n + frames - d;
            } else {
                continue;
            }
            for (int c = 0; c < 2; ++c) {
                // Ping-pong: each echo moves to the other side, which widens the sound.
                wet[n * 2 + std::size_t(c)] = stereo[from * 2 + std::size_t(c)] +
                                              feedback * wet[from * 2 + std::size_t(1 - c)];
            }
        }
    }
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] += mix * wet[i];
}

std::vector<std::int16_t> toPcm(const Buffer& stereo, float gain) {
    std::vector<std::int16_t> out(stereo.size());
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        float x = stereo[i] * gain;
        const float m = std::abs(x);
        // The curve leaves the knee with slope 1 and levels off at 0.99; an input of 1.0 becomes
        // about 0.925.
        if (m > kSoftKnee)
            x = std::copysign(kSoftKnee + 0.29f * std::tanh((m - kSoftKnee) / 0.29f), x);
        // The cast truncates towards zero, so adding half with the sign of x rounds to nearest.
        out[i] = std::int16_t(x * 32767.f + (x >= 0 ? 0.5f : -0.5f));
    }
    return out;
}

// Letters may be lower case, but a flat must be a small b. "C#5" gives semitone 1, MIDI note 73
// and about 554.4 Hz.
std::optional<float> noteFrequency(std::string_view name) {
    static constexpr int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2) return std::nullopt;
    const char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int semi = kSemis[letter - 'A'];
    std::size_t i = 1;
    if (name[i] == '#') {
        ++semi;
        ++i;
    } else if (name[i] == 'b') {
        // May reach -1 for C flat, which the sum below carries into the octave beneath: "Cb4" is
        // MIDI 59, the same as "B3".
        --semi;
        ++i;
    }
    const std::string_view octave = name.substr(i);
    if (octave.empty()) return std::nullopt;
    int o = 0;
    bool negative = false;
    std::size_t k = 0;
    if (octave[0] == '-') {
        negative = true;
        k = 1;
    }
    if (k >= octave.size()) return std::nullopt;
    for (; k < octave.size(); ++k) {
        if (octave[k] < '0' || octave[k] > '9') return std::nullopt;
        o = o * 10 + (octave[k] - '0');
    }
    if (negative) o = -o;
    if (o < -1 || o > 9) return std::nullopt;
    const int midi = (o + 1) * 12 + semi;
    return 440.f * std::exp2(float(midi - 69) / 12.f);
}

}  // namespace tintaro::synth
