#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../e2e/session.h"
#include "platform/drawing/bitmap.h"
#include "platform/sdl/png.h"

// The liquid colours as a player sees them: measured from the pixels of the liquid bodies drawn
// on a 16-bottle board holding every colour, through the glass and shading over them, with
// ΔE2000 (CIE 2000 colour difference) between every pair. Under simulated protanopia and
// deuteranopia (Machado, Oliveira and Fernandes 2009, full severity) the symbols carry what the
// colours cannot; there the figures are reported and held to a lower floor, so a table change
// that loses what little a colour-blind player still sees fails.

namespace tintaro::testing {
namespace {

using nlohmann::json;

using Vec3d = std::array<double, 3>;
using Matrix = std::array<Vec3d, 3>;

double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Vec3d apply(const Matrix& m, const Vec3d& v) {
    Vec3d r{};
    for (int i = 0; i < 3; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

// Linear sRGB to CIELAB (D65).
Vec3d labOf(const Vec3d& linear) {
    const Matrix toXyz{{{0.4124564, 0.3575761, 0.1804375},
                        {0.2126729, 0.7151522, 0.0721750},
                        {0.0193339, 0.1191920, 0.9503041}}};
    Vec3d xyz = apply(toXyz, linear);
    const Vec3d white{0.95047, 1.0, 1.08883};
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000, as Sharma, Wu and Dalal (2005) set it out.
double deltaE2000(const Vec3d& a, const Vec3d& b) {
    constexpr double kPi = 3.14159265358979323846;
    const auto deg = [&](double r) { return r * 180 / kPi; };
    const auto rad = [&](double d) { return d * kPi / 180; };
    const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]);
    const double cm = (c1 + c2) / 2, cm7 = std::pow(cm, 7);
    const double g = 0.5 * (1 - std::sqrt(cm7 / (cm7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * a[1], a2 = (1 + g) * b[1];
    const double cp1 = std::hypot(a1, a[2]), cp2 = std::hypot(a2, b[2]);
    const auto hue = [&](double y, double x) {
        if (x == 0 && y == 0) return 0.0;
        const double h = deg(std::atan2(y, x));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(a[2], a1), h2 = hue(b[2], a2);
    const double dl = b[0] - a[0], dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lm = (a[0] + b[0]) / 2, cpm = (cp1 + cp2) / 2;
    double hm = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180)
            hm = (h1 + h2) / 2;
        else
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                     0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
    const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double cpm7 = std::pow(cpm, 7);
    const double rc = 2 * std::sqrt(cpm7 / (cpm7 + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lm - 50, 2) / std::sqrt(20 + std::pow(lm - 50, 2));
    const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dc / sc) * (dH / sh));
}

// The reference pairs of Sharma, Wu and Dalal's table: the formula's hue terms are easy to get
// subtly wrong.
TEST(ColourDifference, DeltaE2000MatchesThePublishedPairs) {
    const struct {
        Vec3d a, b;
        double de;
    } table[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.694}, {23.0331, 14.973, -42.5619}, 2.0373},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const auto& c : table)
        EXPECT_NEAR(deltaE2000(c.a, c.b), c.de, 1e-4) << c.a[0] << " " << c.a[1];
}

// Full severity, on linear RGB.
const Matrix kProtanopia{{{0.152286, 1.052583, -0.204868},
                          {0.114503, 0.786281, 0.099216},
                          {-0.003882, -0.048116, 1.051998}}};
const Matrix kDeuteranopia{{{0.367322, 0.860646, -0.227968},
                            {0.280085, 0.672501, 0.047413},
                            {-0.011820, 0.042940, 0.968881}}};

struct Pair {
    double de;
    int a, b;
};

// Every pair's difference, closest first.
std::vector<Pair> pairsOf(const std::map<int, Vec3d>& linear, const Matrix* vision) {
    std::map<int, Vec3d> lab;
    for (const auto& [c, rgb] : linear) {
        Vec3d seen = vision ? apply(*vision, rgb) : rgb;
        for (double& v : seen)
            v = std::clamp(v, 0.0, 1.0);
        lab[c] = labOf(seen);
    }
    std::vector<Pair> out;
    for (auto i = lab.begin(); i != lab.end(); ++i)
        for (auto j = std::next(i); j != lab.end(); ++j)
            out.push_back({deltaE2000(i->second, j->second), i->first, j->first});
    std::sort(out.begin(), out.end(), [](const Pair& x, const Pair& y) { return x.de < y.de; });
    return out;
}

// The mean linear colour of each liquid's bodies on level 146 (16 bottles, every colour), its
// symbols off: the middle of each layer, clear of the glass's walls and of the layers' meeting
// lines.
std::map<int, Vec3d> drawnLiquids() {
    TempDir dir;
    Session s({"--data-dir", dir.str(), "--seed", "7", "--size", "1080x1920"});
    const auto send = [&](const json& cmd) { return s.sendOk(cmd); };
    send({{"cmd", "setprefs"}, {"values", {{"colourSymbols", 0}}}});
    send({{"cmd", "set"}, {"textval", "146"}});
    send({{"cmd", "load"}, {"scene", "Game"}});
    send({{"cmd", "wait"}, {"seconds", 1.0}});
    const std::string shot = (dir.path / "board.png").string();
    send({{"cmd", "screenshot"}, {"path", shot}});
    Bitmap b;
    std::string error;
    EXPECT_TRUE(loadPng(shot, &b, &error)) << error;
    const json level = send({{"cmd", "tree"}, {"path", "Board/Background/Level"}});
    std::map<int, Vec3d> sum;
    std::map<int, long> count;
    for (const json& bottle : level["roots"][0]["children"]) {
        for (const json& layer : bottle["children"]) {
            std::string sprite;
            for (const json& c : layer["components"])
                if (c.value("type", "") == "Image") sprite = c.value("sprite", "");
            if (sprite.empty() || !std::isdigit(static_cast<unsigned char>(sprite[0]))) continue;
            const int colour = std::stoi(sprite);
            const json& r = layer["rect"];
            const double x = r[0], y = r[1], w = r[2], h = r[3];
            for (int py = int(y + 0.35 * h); py < int(y + 0.75 * h); ++py) {
                for (int px = int(x + 0.22 * w); px < int(x + 0.78 * w); ++px) {
                    if (px < 0 || py < 0 || px >= b.width || py >= b.height) continue;
                    const auto p = b.pixel(px, py);
                    for (int k = 0; k < 3; ++k)
                        sum[colour][std::size_t(k)] += toLinear(p[std::size_t(k)] / 255.0);
                    ++count[colour];
                }
            }
        }
    }
    std::map<int, Vec3d> mean;
    for (const auto& [c, v] : sum)
        for (int k = 0; k < 3; ++k)
            mean[c][std::size_t(k)] = v[std::size_t(k)] / double(count[c]);
    return mean;
}

TEST(ColourDistinct, EveryPairOfLiquidsAsDrawnIsFarApart) {
    const std::map<int, Vec3d> liquids = drawnLiquids();
    ASSERT_EQ(liquids.size(), 14u) << "every colour on the board";
    const struct {
        const char* name;
        const Matrix* vision;
        double floor;
    } visions[] = {
        {"normal", nullptr, 20},
        // Measured at 10.5 and 7.6: the table was tuned for these too, and 14 named colours
        // cannot stay 20 apart for an eye that sees only two of their three dimensions.
        {"protanopia", &kProtanopia, 7},
        {"deuteranopia", &kDeuteranopia, 7},
    };
    for (const auto& v : visions) {
        const std::vector<Pair> pairs = pairsOf(liquids, v.vision);
        std::string closest;
        for (std::size_t i = 0; i < 5 && i < pairs.size(); ++i) {
            char line[64];
            std::snprintf(line, sizeof line, " %d-%d %.1f", pairs[i].a, pairs[i].b, pairs[i].de);
            closest += line;
        }
        std::printf("%s, the closest pairs:%s\n", v.name, closest.c_str());
        EXPECT_GE(pairs.front().de, v.floor) << v.name << ":" << closest;
    }
}

}  // namespace
}  // namespace tintaro::testing
