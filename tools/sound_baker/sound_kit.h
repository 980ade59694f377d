#pragma once

// Sound clips synthesised from recipes (assets/sounds.json) when the game is built; the build
// writes each one as a WAV file (see wav.h) and the game plays those.
//
// Recipe file layout:
//   "instruments": {"bell": voice, ...}   voice fields reused by name with "instrument"
//   "clips": [clip, ...]
//   "loudness": {"integrated": LUFS, "truePeak": dBTP}   optional: every clip is scaled to that
//     integrated loudness (see loudness.h; a one-shot clip measured as heard, in silence), or
//     less where its true peak would pass the ceiling
// Clip: "name", "voices": [voice, ...] and/or "tracks": [track, ...] (music), "tempo" (beats a
//   minute, default 120), "length" (seconds) or "beats" (the clip's length in beats; default:
//   where the last sound ends, or the longest track), "gain" (default 1; only without the file's
//   "loudness"), "loudness" (LUFS, this clip's own target), "loop": true (sounds
//   that run past the end continue at the start, so the loop has no seam), "echo": {"delay"
//   seconds, "feedback", "mix"}.
// Voice: "instrument", "wave": "sine"|"triangle"|"square"|"saw"|"noise", "freq": Hz or [from, to]
//   (a glide) or "note": "C#5", "at" and "dur" (held) in seconds, "env": [attack, decay,
//   sustain level, release], "gain", "pan" (-1..1), "lowpass" / "highpass" (Hz), "partials":
//   [[ratio, amplitude], ...], "vibrato": [Hz, semitones], "seed"; "count": n scatters n copies
//   at random times within "over": [from, to] seconds, each with its pitch scaled by up to
//   "spread" either way and its gain by 0.5..1.
// Track: "instrument" (or voice fields), "notes": "C4/2 E4+G4/1 r/1 | ..." where each token is a
//   note or "+"-joined chord or "r" (rest), then "/beats" (default: the previous length, first
//   1); "|" is only for reading. "legato" (default 0.9) is the part of each length held; "at"
//   (beats) shifts the track; "gain" and "pan" apply to every note.
// Output is fixed: 44100 Hz, signed 16-bit, 2 channels interleaved (left first), the format the
// game opens its mixer in, so a clip plays without conversion.
// A faulty clip is left out and reported in errors(); every other clip is still made.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tintaro {

struct Clip {
    std::string name;
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;  // interleaved frames
    bool loops = false;

    std::size_t frames() const { return samples.size() / std::size_t(channels); }
    double seconds() const { return double(frames()) / sampleRate; }
};

class SoundKit {
  public:
    // Reads a recipe file and makes its clips. Returns false when the file or any clip had a
    // fault; errors() then says which and why.
    bool load(const std::string& recipePath);
    bool loadText(std::string_view json, std::string_view source = "");

    const Clip* find(std::string_view name) const;
    const std::vector<Clip>& clips() const { return clips_; }
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    std::vector<Clip> clips_;
    std::map<std::string, std::size_t, std::less<>> index_;
    std::vector<std::string> errors_;
};

}  // namespace tintaro
