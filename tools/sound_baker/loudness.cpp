#include "sound_baker/loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tintaro::loudness {

namespace {

// One second-order section, transposed direct form II.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double s1 = 0, s2 = 0;
    double step(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting curve: a high shelf of about +4 dB from 1.5 kHz, for the head, then a
// high-pass at about 38 Hz. Made for any rate from the curve's analogue poles and zeros, so the
// 48 kHz coefficients the standard lists come out exactly.
std::array<Biquad, 2> kWeighting(int rate) {
    const double pi = std::numbers::pi;
    double f0 = 1681.974450955533, q = 0.7071752369554196;
    const double gainDb = 3.999843853973347;
    double k = std::tan(pi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                       (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                       (1 - k / q + k * k) / a0};
    f0 = 38.13547087602444, q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1 + k / q + k * k;
    const Biquad highPass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    return {shelf, highPass};
}

double toLufs(double meanSquare) {
    return meanSquare > 0 ? -0.691 + 10 * std::log10(meanSquare)
                          : -std::numeric_limits<double>::infinity();
}

}  // namespace

double integrated(std::span<const float> samples, int channels, int rate, Surround surround) {
    if (channels < 1 || rate <= 0) return kSilence;
    const std::size_t frames = samples.size() / std::size_t(channels);
    if (frames == 0) return kSilence;
    const std::size_t block = std::size_t(std::lround(0.4 * rate));
    const std::size_t hop = std::size_t(std::lround(0.1 * rate));
    const bool loop = surround == Surround::Loop;
    // Heard in silence, the clip gets a block of silence on each side, so its first and last
    // moments are in as many blocks as the middle; a loop's filters are first settled on its
    // last second, which leads into its start, and its blocks wrap at the end.
    const std::size_t ch = std::size_t(channels);
    const std::size_t lead = loop ? std::min<std::size_t>(frames, std::size_t(rate)) : 0;
    const std::size_t span = loop ? frames : frames + 2 * block;
    const std::size_t first = loop ? frames - lead : 0;  // the frame the filters start on
    // prefix[c][i]: the sum of the first i weighted squares of channel c.
    std::vector<std::vector<double>> prefix(ch, std::vector<double>(span + 1));
    std::vector<std::array<Biquad, 2>> filters(ch, kWeighting(rate));
    // The channels side by side: their filters run at the same time.
    for (std::size_t i = 0, at = first; i < lead + span; ++i) {
        const bool inside = loop || (i >= block && i < block + frames);
        for (std::size_t c = 0; c < ch; ++c) {
            const double x = inside ? samples[at * ch + c] : 0.0;
            const double y = filters[c][1].step(filters[c][0].step(x));
            if (i >= lead) prefix[c][i - lead + 1] = prefix[c][i - lead] + y * y;
        }
        if (inside && ++at == frames) at = 0;
    }
    // The sum of a channel's squares over `length` frames from `start`, round the loop if need be.
    const auto window = [&](const std::vector<double>& sum, std::size_t start, std::size_t length) {
        double total = 0;
        while (length > 0) {
            const std::size_t n = std::min(length, span - start);
            total += sum[start + n] - sum[start];
            length -= n;
            start = 0;
        }
        return total;
    };
    std::vector<double> blocks;  // mean square of each block, the channels added
    const std::size_t last = loop ? frames : (span >= block ? span - block + 1 : 0);
    for (std::size_t start = 0; start < last; start += hop) {
        double power = 0;
        for (const auto& sum : prefix)
            power += window(sum, start, block) / double(block);
        blocks.push_back(power);
    }
    const auto gatedMean = [&](double threshold) {
        double total = 0;
        std::size_t n = 0;
        for (double p : blocks)
            if (toLufs(p) > threshold) total += p, ++n;
        return n ? total / double(n) : 0.0;
    };
    const double ungated = gatedMean(kSilence);
    if (ungated <= 0) return kSilence;
    const double result = toLufs(gatedMean(toLufs(ungated) - 10));
    return std::max(result, kSilence);
}

double truePeak(std::span<const float> samples, int channels) {
    // Values between the samples from a Hann-windowed sinc eight samples either side, its
    // taps scaled so each phase passes a constant unchanged.
    constexpr std::size_t kHalf = 8, kFactor = 4;
    std::array<std::array<double, 2 * kHalf>, kFactor> taps{};
    for (std::size_t p = 1; p < kFactor; ++p) {
        double total = 0;
        for (std::size_t m = 0; m < 2 * kHalf; ++m) {
            const double u = double(m) - double(kHalf) + 1 - double(p) / double(kFactor);
            const double pu = std::numbers::pi * u;
            const double w = 0.5 * (1 + std::cos(std::numbers::pi * u / double(kHalf)));
            taps[p][m] = std::sin(pu) / pu * w;
            total += taps[p][m];
        }
        for (double& t : taps[p])
            t /= total;
    }
    if (channels < 1) return -std::numeric_limits<double>::infinity();
    // No value between samples is larger than the largest sample its taps reach times the sum
    // of their magnitudes: a stretch whose bound is under the peak found so far is skipped,
    // which is nearly all of a long clip.
    double reach = 0;
    for (const auto& phase : std::span(taps).subspan(1)) {
        double sum = 0;
        for (double t : phase)
            sum += std::abs(t);
        reach = std::max(reach, sum);
    }
    const std::size_t frames = samples.size() / std::size_t(channels);
    constexpr std::size_t kStretch = 64;
    double peak = 0;
    // One channel at a time, with silence either side for the filter to reach into.
    std::vector<double> x(frames + 2 * kHalf);
    std::vector<double> stretchMax((frames + kStretch - 1) / kStretch + 2);
    for (std::size_t c = 0; c < std::size_t(channels); ++c) {
        std::fill(stretchMax.begin(), stretchMax.end(), 0.0);
        for (std::size_t i = 0; i < frames; ++i) {
            x[i + kHalf] = samples[i * std::size_t(channels) + c];
            // Stretch b + 1 holds frames b * kStretch onwards; 0 and the last stay silent.
            double& m = stretchMax[i / kStretch + 1];
            m = std::max(m, std::abs(x[i + kHalf]));
            peak = std::max(peak, m);
        }
        for (std::size_t b = 0; b * kStretch < frames; ++b) {
            // Taps reach kHalf frames either side, less than a stretch.
            const double bound =
                reach * std::max({stretchMax[b], stretchMax[b + 1], stretchMax[b + 2]});
            if (bound <= peak) continue;
            for (std::size_t i = b * kStretch; i < std::min(frames, (b + 1) * kStretch); ++i) {
                const double* near = &x[i + 1];  // the sample kHalf - 1 before i
                for (const auto& phase : std::span(taps).subspan(1)) {
                    double v = 0;
                    for (std::size_t m = 0; m < phase.size(); ++m)
                        v += phase[m] * near[m];
                    peak = std::max(peak, std::abs(v));
                }
            }
        }
    }
    return peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

std::vector<float> toFloat(std::span<const std::int16_t> pcm) {
    std::vector<float> out(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out.begin(),
                   [](std::int16_t s) { return float(s) / 32768.f; });
    return out;
}

}  // namespace tintaro::loudness
