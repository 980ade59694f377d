#include "sound_baker/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tintaro {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void tag(std::vector<std::uint8_t>& out, const char (&fourcc)[5]) {
    out.insert(out.end(), fourcc, fourcc + 4);
}

}  // namespace

std::vector<std::uint8_t> encodeWav(int sampleRate, int channels,
                                    std::span<const std::int16_t> samples) {
    const std::uint32_t dataBytes = std::uint32_t(samples.size_bytes());
    const std::uint32_t frameBytes = std::uint32_t(channels) * 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    tag(out, "RIFF");
    put32(out, 36 + dataBytes);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // integer PCM
    put16(out, std::uint32_t(channels));
    put32(out, std::uint32_t(sampleRate));
    put32(out, std::uint32_t(sampleRate) * frameBytes);
    put16(out, frameBytes);
    put16(out, 16);
    tag(out, "data");
    put32(out, dataBytes);
    for (std::int16_t s : samples)
        put16(out, std::uint16_t(s));
    return out;
}

bool writeWav(const std::string& path, int sampleRate, int channels,
              std::span<const std::int16_t> samples, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (sampleRate <= 0 || channels <= 0 || channels > 8) return fail("unusable format");
    // The RIFF sizes are 32-bit.
    if (samples.size_bytes() > std::numeric_limits<std::uint32_t>::max() - 44)
        return fail("too long for a WAV file");
    const std::vector<std::uint8_t> bytes = encodeWav(sampleRate, channels, samples);
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(temp, ec);
        return fail("cannot write the file");
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return fail(ec.message());
    }
    return true;
}

}  // namespace tintaro
