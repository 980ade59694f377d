/*
 * Builds a complete WAV image in memory and puts it on disk in one step. The small writers pass a
 * moving position along, so the order of the calls is the file's layout, and the buffer must be
 * sized exactly beforehand. Encoding does no checks of its own; the format and size limits are
 * tested in writeWav before it encodes.
 */
#include "sound_baker/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tintaro {

namespace {

// Writers into a buffer sized up front; each returns the position after what it wrote.
std::uint8_t* put16(std::uint8_t* at, std::uint32_t v) {
    // Shifts put the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    at[0] = std::uint8_t(v & 0xff);
    at[1] = std::uint8_t((v >> 8) & 0xff);
    return at + 2;
}

std::uint8_t* put32(std::uint8_t* at, std::uint32_t v) {
    return put16(put16(at, v & 0xffff), v >> 16);
}

// The array type admits only four-letter literals; their closing zero is not copied.
std::uint8_t* tag(std::uint8_t* at, const char (&fourcc)[5]) {
    std::memcpy(at, fourcc, 4);
    return at + 4;
}

}  // namespace

std::vector<std::uint8_t> encodeWav(int sampleRate, int channels,
                                    std::span<const std::int16_t> samples) {
    const std::uint32_t dataBytes = std::uint32_t(samples.size_bytes());
    const std::uint32_t frameBytes = std::uint32_t(channels) * 2;
    std::vector<std::uint8_t> out(44 + std::size_t(dataBytes));
    std::uint8_t* at = out.data();
    at = tag(at, "RIFF");
    // Counts everything after the first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data header, then the samples. One second of 44100 Hz stereo has 176400 data bytes, so
    // 176436 here.
    at = put32(at, 36 + dataBytes);
    at = tag(at, "WAVE");
    at = tag(at, "fmt ");
    at = put32(at, 16);
    at = put16(at, 1);  // integer PCM
    at = put16(at, std::uint32_t(channels));
    at = put32(at, std::uint32_t(sampleRate));
    at = put32(at, std::uint32_t(sampleRate) * frameBytes);
    at = put16(at, frameBytes);
    at = put16(at, 16);
    at = tag(at, "data");
    at = put32(at, dataBytes);
    for (std::int16_t s : samples)
        at = put16(at, std::uint16_t(s));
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
    // Closed even after a short write, and checked too, since buffered bytes may reach the disk
    // only now.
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
