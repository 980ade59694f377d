/*
 * Turns the JSON text of a recipe file into 16-bit stereo clips held by name. The text is parsed
 * and its file-wide loudness target checked first; then each recipe goes to a Composer of its own,
 * on worker threads where the platform has them. A Composer collects voices from the recipe's
 * voice list and note tracks, settles the length, renders one mix, and converts it by a plain gain
 * or by measured loudness. A fault in a recipe travels as an exception to the job that made it and
 * costs that clip alone. Finished clips enter the kit on the calling thread, in recipe order.
 */
#include "sound_baker/sound_kit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sound_baker/loudness.h"
#include "sound_baker/synth.h"

namespace tintaro {

using nlohmann::json;

namespace {

// Bounds both a clip's length and a single voice's gate, so a mistyped number cannot ask for an
// enormous buffer.
constexpr double kMaxSeconds = 120;

// Thrown for anything wrong in a recipe. Callers catch std::exception instead, so the JSON
// library's own errors, such as a missing key or a wrong type, end up as the same kind of message.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Numbers in a recipe are read through here, so later range checks need not think of infinities. A
// value such as 1e39 fits a JSON double but not a float, and is refused as not finite.
float number(const json& j, std::string_view what) {
    if (!j.is_number()) throw Fault(std::string(what) + " must be a number, not " + j.dump());
    const float v = j.get<float>();
    if (!std::isfinite(v)) throw Fault(std::string(what) + " is not finite");
    return v;
}

// A misspelt key would otherwise be passed over and its default used without a word. The lists
// passed in include "comment", which is accepted and never read.
void checkKeys(const json& obj, std::initializer_list<std::string_view> known,
               std::string_view what) {
    if (!obj.is_object()) throw Fault(std::string(what) + " must be an object");
    for (const auto& [key, value] : obj.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            throw Fault("unknown " + std::string(what) + " key \"" + key + "\"");
        }
    }
}

synth::Wave parseWave(const std::string& s) {
    if (s == "sine") return synth::Wave::Sine;
    if (s == "triangle") return synth::Wave::Triangle;
    if (s == "square") return synth::Wave::Square;
    if (s == "saw") return synth::Wave::Saw;
    if (s == "noise") return synth::Wave::Noise;
    throw Fault("unknown wave \"" + s + "\"");
}

float parseNote(const std::string& s) {
    const auto f = synth::noteFrequency(s);
    if (!f) throw Fault("bad note \"" + s + "\"");
    return *f;
}

// Random in [0, 1), its own generator so clips repeat exactly.
struct Rng {
    // The state must not be zero, since shifts and xors of zero give zero for ever.
    std::uint32_t s;
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The top 24 bits are kept because a float holds 24 bits exactly: the largest result is
        // 16777215 / 16777216, still below 1. With more bits, rounding could give 1 itself.
        return float(s >> 8) / 16777216.f;
    }
};

// The file's "loudness": every clip is brought to `integrated` LUFS unless it names its own,
// and no clip's true peak goes above `truePeak` dBTP.
struct LoudnessTarget {
    float integrated = 0, truePeak = 0;
};

// Empty when the file has no "loudness", in which case its clips are scaled by their own "gain"
// instead. When the section is there, both numbers are required.
std::optional<LoudnessTarget> parseLoudness(const json& doc) {
    if (!doc.contains("loudness")) return std::nullopt;
    const json& l = doc["loudness"];
    checkKeys(l, {"integrated", "truePeak", "comment"}, "loudness");
    if (!l.contains("integrated") || !l.contains("truePeak"))
        throw Fault("loudness needs \"integrated\" and \"truePeak\"");
    const LoudnessTarget t{number(l["integrated"], "integrated loudness"),
                           number(l["truePeak"], "true peak")};
    if (t.integrated >= 0 || t.integrated < loudness::kSilence)
        throw Fault("integrated loudness must be below 0 LUFS and above the silence gate");
    if (t.truePeak > 0) throw Fault("the true peak must be at most 0 dBTP");
    return t;
}

// Makes one clip from one recipe. It keeps only a reference to the instruments, so they must
// outlive it; nothing in it changes after construction.
class Composer {
  public:
    Composer(const json& instruments, std::optional<LoudnessTarget> loudness)
        : instruments_(instruments), loudness_(loudness) {}

    // The order of steps matters: the length needs all voices collected, the echo works on the
    // whole mix, and the fade comes before the loudness is measured, so that what is measured is
    // what is written.
    Clip make(const json& recipe) {
        checkKeys(recipe,
                  {"name", "voices", "tracks", "tempo", "length", "beats", "gain", "loudness",
                   "loop", "echo", "comment"},
                  "clip");
        Clip clip;
        clip.name = recipe.at("name").get<std::string>();
        clip.loops = recipe.value("loop", false);
        const float tempo = recipe.contains("tempo") ? number(recipe["tempo"], "tempo") : 120;
        if (tempo <= 0) throw Fault("tempo must be positive");
        // Seconds in a beat: at the default tempo of 120 this is 0.5.
        const float beat = 60 / tempo;
        std::vector<synth::Voice> voices;
        if (recipe.contains("voices")) {
            const json& list = recipe["voices"];
            if (!list.is_array()) throw Fault("\"voices\" must be a list");
            for (std::size_t i = 0; i < list.size(); ++i) {
                // The position in the list is put before the message, so with the label loadText
                // adds, a user reads the clip, then "voice 2", then the fault.
                try {
                    addVoices(list[i], voices);
                } catch (const std::exception& e) {
                    throw Fault("voice " + std::to_string(i) + ": " + e.what());
                }
            }
        }
        float trackBeats = 0;
        if (recipe.contains("tracks")) {
            const json& list = recipe["tracks"];
            if (!list.is_array()) throw Fault("\"tracks\" must be a list");
            for (std::size_t i = 0; i < list.size(); ++i) {
                try {
                    trackBeats = std::max(trackBeats, addTrack(list[i], beat, voices));
                } catch (const std::exception& e) {
                    throw Fault("track " + std::to_string(i) + ": " + e.what());
                }
            }
        }
        if (voices.empty()) throw Fault("no voices or tracks");
        // The first that applies wins: "length" in seconds, "beats", then for a loop the longest
        // track. A loop with 16 beats of track at tempo 120 lasts 8 s, even if its last notes ring
        // longer, so it repeats on the beat.
        double seconds = 0;
        if (recipe.contains("length")) {
            seconds = number(recipe["length"], "length");
        } else if (recipe.contains("beats")) {
            seconds = number(recipe["beats"], "beats") * beat;
        } else if (trackBeats > 0 && clip.loops) {
            seconds = trackBeats * beat;
        } else {
            // With no stated length the clip runs to the end of its latest voice, and a one-shot
            // clip gets extra time for its echoes to die away.
            for (const auto& v : voices)
                seconds = std::max(seconds, double(v.start + v.seconds()));
            if (recipe.contains("echo") && !clip.loops) seconds += echoTail(recipe["echo"]);
        }
        // Written as a negation so that NaN, which fails every comparison, is refused too.
        if (!(seconds > 0) || seconds > kMaxSeconds) {
            throw Fault("length must be above 0 and at most " + std::to_string(int(kMaxSeconds)) +
                        " s");
        }
        const std::size_t frames = std::size_t(std::lround(seconds * synth::kSampleRate));
        // The buffer holds two interleaved samples per frame, and clip.loops is handed on as the
        // wrap flag here and to the echo below.
        synth::Buffer mix = renderAll(voices, frames, clip.loops);
        if (recipe.contains("echo")) {
            const json& e = recipe["echo"];
            checkKeys(e, {"delay", "feedback", "mix"}, "echo");
            synth::echo(mix, number(e.at("delay"), "echo delay"),
                        e.contains("feedback") ? number(e["feedback"], "echo feedback") : 0.3f,
                        e.contains("mix") ? number(e["mix"], "echo mix") : 0.3f, clip.loops);
        }
        if (!clip.loops) {
            // An echo or a long release cut off by the length would end on a click.
            const std::size_t fade = std::min<std::size_t>(frames, synth::kSampleRate / 100);
            // Counts back from the end over the last hundredth of a second: the final frame is
            // multiplied by 0, the one before by 1 / fade, and so on up to just under 1. A loop is
            // left alone, as a fade would make a dip at each repeat.
            for (std::size_t i = 0; i < fade; ++i) {
                const float k = float(i) / float(fade);
                mix[(frames - 1 - i) * 2] *= k;
                mix[(frames - 1 - i) * 2 + 1] *= k;
            }
        }
        // A file-wide target applies to every clip of the file. A clip's own "loudness" replaces
        // only the LUFS figure; the peak ceiling still comes from the file, hence the fault when
        // the file has none.
        if (loudness_ || recipe.contains("loudness")) {
            if (!loudness_) throw Fault("a clip's loudness needs the file's \"loudness\"");
            // The loudness step works out the gain by itself, so a stated one would have no
            // effect; it is refused rather than ignored.
            if (recipe.contains("gain")) throw Fault("a clip brought to a loudness takes no gain");
            const float target = recipe.contains("loudness")
                                     ? number(recipe["loudness"], "loudness")
                                     : loudness_->integrated;
            if (target >= 0 || target < loudness::kSilence)
                throw Fault("loudness must be below 0 LUFS and above the silence gate");
            clip.samples = normalised(mix, clip.loops, target, loudness_->truePeak);
        } else {
            const float gain = recipe.contains("gain") ? number(recipe["gain"], "gain") : 1;
            clip.samples = synth::toPcm(mix, gain);
        }
        return clip;
    }

  private:
    // The gain that brings the mix to `target` LUFS, less if its true peak would pass `ceiling`
    // dBTP: a clip all attack (a click) stays below the target rather than be squashed. The
    // soft knee of the conversion only lowers peaks, but the peak is measured again on what is
    // written, and the gain lowered, so no rounding ends above the ceiling.
    static std::vector<std::int16_t> normalised(const synth::Buffer& mix, bool loops, float target,
                                                float ceiling) {
        using loudness::Surround;
        const double measured = loudness::integrated(mix, 2, synth::kSampleRate,
                                                     loops ? Surround::Loop : Surround::Silence);
        // A mix at the gate's reading has no usable distance to the target. Stopping here also
        // keeps the minus infinity that truePeak gives for silence out of the gain.
        if (measured <= loudness::kSilence) throw Fault("silent: it has no loudness to bring");
        const double peak = loudness::truePeak(mix, 2);
        // The smaller of two gains wins. Measured at -20 LUFS with a peak of -3 dBTP, a target of
        // -16 and a ceiling of -1 allow 4 dB and 2 dB: the clip gets 2 dB and ends near -18 LUFS.
        double gainDb = std::min(double(target) - measured, double(ceiling) - peak);
        std::vector<std::int16_t> pcm;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Each attempt converts the untouched mix again, not the last PCM, so rounding does
            // not pile up from one attempt to the next.
            pcm = synth::toPcm(mix, float(std::pow(10.0, gainDb / 20)));
            // Below the knee and clear of the ceiling, what is written is the mix scaled, give
            // or take a rounding: no need to measure it again.
            const bool scaledOnly =
                peak + gainDb < 20 * std::log10(synth::kSoftKnee) && peak + gainDb < ceiling - 0.01;
            if (scaledOnly) break;
            const double over = loudness::truePeak(loudness::toFloat(pcm), 2) - ceiling;
            if (over <= 0) break;
            // Lowers the gain by the overshoot and a hundredth of a dB more: 0.05 dB over takes
            // off 0.06.
            gainDb -= over + 0.01;
        }
        return pcm;
    }

    // Seconds until the echoes fall below 1%.
    static double echoTail(const json& e) {
        // A malformed echo gives no tail here; make checks the same object again once the voices
        // are rendered, and reports the fault there.
        if (!e.is_object() || !e.contains("delay") || !e["delay"].is_number()) return 0;
        // The limits keep the logarithm below finite and away from zero: a feedback of 1 would
        // divide by zero. At the lower limit the tail is exactly one delay, so a single echo still
        // has room.
        const double fb = std::clamp(e.value("feedback", 0.3), 0.01, 0.95);
        // Solves feedback^n = 0.01 for n and multiplies by the delay. A delay of 0.25 s with
        // feedback 0.3 needs about 3.8 repeats, so about 0.96 s. Strong feedback would ring far
        // longer and is cut at 2 s.
        return std::min(2.0, e["delay"].get<double>() * std::log(0.01) / std::log(fb));
    }

    static synth::Buffer renderAll(const std::vector<synth::Voice>& voices, std::size_t frames,
                                   bool wrap) {
        synth::Buffer mix(frames * 2, 0.f);
        for (const auto& v : voices)
            synth::render(v, mix, wrap);
        return mix;
    }

    // A voice's fields over its instrument's, so a recipe can say "bell" and change one thing.
    json merged(const json& j, int depth = 0) const {
        // Works from the deepest instrument outwards, each layer replacing whole fields of the one
        // beneath. If "bell" has a sine wave and gain 0.5, a voice naming it with gain 0.2 keeps
        // the sine and gets 0.2. A list such as "env" is replaced entire, not item by item.
        if (!j.is_object()) throw Fault("a voice must be an object");
        if (!j.contains("instrument")) return j;
        // A circle of references is not detected as such, only cut off by depth, so a very long
        // honest chain is refused as well.
        if (depth > 8) throw Fault("instruments refer to each other in a loop");
        const std::string name = j["instrument"].get<std::string>();
        if (!instruments_.is_object() || !instruments_.contains(name)) {
            throw Fault("unknown instrument \"" + name + "\"");
        }
        json out = merged(instruments_[name], depth + 1);
        for (const auto& [k, v] : j.items()) {
            // The reference is dropped once resolved; the key checks that follow do not list
            // "instrument" and would refuse it.
            if (k != "instrument") out[k] = v;
        }
        return out;
    }

    // Adds one voice, or with "count" that many varied copies of it. Keys are checked after
    // merging, so an unknown key in an instrument is reported by the voice that uses it.
    void addVoices(const json& raw, std::vector<synth::Voice>& out) const {
        const json j = merged(raw);
        checkKeys(j,
                  {"wave", "freq", "note", "at", "dur", "env", "gain", "pan", "lowpass", "highpass",
                   "partials", "vibrato", "seed", "count", "over", "spread", "comment"},
                  "voice");
        synth::Voice v = parseVoice(j);
        if (!j.contains("count")) {
            out.push_back(v);
            return;
        }
        // A fraction is cut off before the range check: 2.9 makes two copies, and 0.5 becomes 0
        // and is refused.
        const int count = int(number(j["count"], "count"));
        if (count < 1 || count > 1000) throw Fault("count must be 1..1000");
        float from = 0, to = 0;
        if (j.contains("over")) {
            if (!j["over"].is_array() || j["over"].size() != 2) throw Fault("over is [from, to]");
            from = number(j["over"][0], "over");
            to = number(j["over"][1], "over");
        }
        const float spread = j.contains("spread") ? number(j["spread"], "spread") : 1;
        if (spread < 1) throw Fault("spread must be at least 1");
        // Seeded from the voice alone, so the scatter is the same on every run and whichever
        // thread makes the clip. The added constant gives seed 0 a non-zero state.
        Rng rng{v.seed * 747796405u + 12345u};
        for (int i = 0; i < count; ++i) {
            synth::Voice c = v;
            // Three numbers are drawn per copy, for start, pitch and gain in that order. Adding a
            // draw or changing the order alters every scattered sound already in the recipes.
            c.start = v.start + from + (to - from) * rng.next();
            // The exponent runs from -1 to just under 1, so a spread of 2 takes 440 Hz anywhere
            // from 220 to nearly 880, evenly by musical interval. One factor serves both ends of a
            // sweep and so keeps its ratio.
            const float k = std::pow(spread, 2 * rng.next() - 1);
            c.freq *= k;
            c.freqEnd *= k;
            // Copies get between half and all of the voice's gain, never more.
            c.gain *= 0.5f + 0.5f * rng.next();
            c.seed = v.seed + std::uint32_t(i) * 7919u;
            out.push_back(c);
        }
    }

    // Fields the JSON leaves out keep the defaults of synth::Voice. Expects an object already
    // merged and key-checked; when both are given, "note" wins over "freq".
    static synth::Voice parseVoice(const json& j) {
        synth::Voice v;
        if (j.contains("wave")) v.wave = parseWave(j["wave"].get<std::string>());
        if (j.contains("note")) {
            v.freq = parseNote(j["note"].get<std::string>());
        } else if (j.contains("freq")) {
            if (j["freq"].is_array()) {
                if (j["freq"].size() != 2) throw Fault("freq is Hz or [from, to]");
                v.freq = number(j["freq"][0], "freq");
                v.freqEnd = number(j["freq"][1], "freq");
            } else {
                v.freq = number(j["freq"], "freq");
            }
        }
        // The start must be above 0, while the end of a sweep may be exactly 0. This runs for
        // notes and for untouched defaults too.
        if (v.freq <= 0 || v.freq > 20000 || v.freqEnd < 0 || v.freqEnd > 20000) {
            throw Fault("freq must be within 0..20000 Hz");
        }
        if (j.contains("at")) v.start = number(j["at"], "at");
        if (j.contains("dur")) v.gate = number(j["dur"], "dur");
        if (v.gate < 0 || v.gate > kMaxSeconds) throw Fault("dur out of range");
        if (j.contains("env")) {
            const json& e = j["env"];
            if (!e.is_array() || e.size() != 4)
                throw Fault("env is [attack, decay, sustain, release]");
            v.env = {number(e[0], "attack"), number(e[1], "decay"), number(e[2], "sustain"),
                     number(e[3], "release")};
            if (v.env.attack < 0 || v.env.decay < 0 || v.env.release < 0) {
                throw Fault("env times must not be negative");
            }
        }
        if (j.contains("gain")) v.gain = number(j["gain"], "gain");
        if (j.contains("pan")) v.pan = number(j["pan"], "pan");
        if (j.contains("lowpass")) v.lowpass = number(j["lowpass"], "lowpass");
        if (j.contains("highpass")) v.highpass = number(j["highpass"], "highpass");
        if (j.contains("partials")) {
            // The recipe's list replaces the default partials rather than adding to them.
            v.partials.clear();
            for (const json& p : j["partials"]) {
                if (!p.is_array() || p.size() != 2) throw Fault("a partial is [ratio, amplitude]");
                v.partials.emplace_back(number(p[0], "partial ratio"),
                                        number(p[1], "partial amplitude"));
            }
            if (v.partials.empty() || v.partials.size() > 16) throw Fault("1..16 partials");
        }
        if (j.contains("vibrato")) {
            const json& vb = j["vibrato"];
            if (!vb.is_array() || vb.size() != 2) throw Fault("vibrato is [Hz, semitones]");
            v.vibratoRate = number(vb[0], "vibrato rate");
            v.vibratoDepth = number(vb[1], "vibrato depth");
        }
        if (j.contains("seed")) v.seed = std::uint32_t(number(j["seed"], "seed"));
        return v;
    }

    // Returns the track's length in beats.
    float addTrack(const json& raw, float beat, std::vector<synth::Voice>& out) const {
        // A copy, since keys are removed from it below. The track's key list has no "freq", "note"
        // or "dur", as the notes supply pitch and length, so an instrument that sets one of these
        // can serve a voice but not a track.
        json j = merged(raw);
        checkKeys(j,
                  {"wave", "env", "gain", "pan", "lowpass", "highpass", "partials", "vibrato",
                   "seed", "notes", "legato", "at", "comment"},
                  "track");
        if (!j.contains("notes") || !j["notes"].is_string()) throw Fault("a track needs \"notes\"");
        const std::string notes = j["notes"].get<std::string>();
        const float legato = j.contains("legato") ? number(j["legato"], "legato") : 0.9f;
        // Counted in beats, and the returned length starts from it: a track at 4 with 8 beats of
        // notes returns 12.
        float t = j.contains("at") ? number(j["at"], "at") : 0;
        j.erase("notes");
        j.erase("legato");
        // parseVoice would take "at" for seconds, while a track gives it in beats.
        j.erase("at");
        const synth::Voice base = parseVoice(j);
        std::istringstream in(notes);
        std::string token;
        // Carries over from token to token: in "C4/2 D4 E4/1" the second note lasts 2 beats as
        // well. Until a length is given, notes last one beat.
        float length = 1;
        while (in >> token) {
            // Bar lines are for the reader and take no time.
            if (token == "|") continue;
            const std::size_t slash = token.find('/');
            const std::string pitch = token.substr(0, slash);
            if (slash != std::string::npos) {
                try {
                    std::size_t used = 0;
                    length = std::stof(token.substr(slash + 1), &used);
                    // stof stops at the first character it cannot use, so without this "C4/2x"
                    // would pass as a length of 2.
                    if (used != token.size() - slash - 1) throw std::invalid_argument("tail");
                } catch (const std::exception&) {
                    throw Fault("bad length in \"" + token + "\"");
                }
                // The negated test also refuses "nan", which stof accepts.
                if (!(length > 0)) throw Fault("bad length in \"" + token + "\"");
            }
            // A rest adds no voice, but its length still moves the time on.
            if (pitch != "r") {
                std::size_t from = 0;
                // Splits a chord at each '+': "C4+E4" gives "C4" from 0 and "E4" from 3, then from
                // becomes 6, past the size of 5, and the loop ends. Every note of the chord has
                // the same start and gate.
                while (from <= pitch.size()) {
                    const std::size_t plus = std::min(pitch.find('+', from), pitch.size());
                    synth::Voice v = base;
                    v.freq = parseNote(pitch.substr(from, plus - from));
                    v.start = t * beat;
                    // The gate is shortened by legato while the time advances by the full length:
                    // 2 beats of 0.5 s at 0.9 hold for 0.9 s and leave 0.1 s before the next note.
                    v.gate = length * beat * legato;
                    out.push_back(v);
                    from = plus + 1;
                }
            }
            t += length;
        }
        return t;
    }

    const json& instruments_;
    std::optional<LoudnessTarget> loudness_;
};

}  // namespace

// Null when no clip has the name. The index stores positions in clips_, which stay right as more
// clips are added.
const Clip* SoundKit::find(std::string_view name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &clips_[it->second];
}

bool SoundKit::load(const std::string& recipePath) {
    std::ifstream in(recipePath, std::ios::binary);
    if (!in) {
        errors_.push_back(recipePath + ": cannot open the recipe file");
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return loadText(text.str(), recipePath);
}

// Returns false if anything failed, yet good clips are kept. Bad JSON, a missing clip list or a
// bad loudness section stops the whole file before any clip is made. Clips and errors from earlier
// calls stay, so a name used before counts as a duplicate.
bool SoundKit::loadText(std::string_view text, std::string_view source) {
    const std::string where = source.empty() ? "sounds" : std::string(source);
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        errors_.push_back(where + ": bad JSON: " + e.what());
        return false;
    }
    if (!doc.is_object() || !doc.contains("clips") || !doc["clips"].is_array()) {
        errors_.push_back(where + ": \"clips\" must be a list");
        return false;
    }
    // Shared by all workers, which only read it.
    const json instruments = doc.value("instruments", json::object());
    std::optional<LoudnessTarget> target;
    try {
        target = parseLoudness(doc);
    } catch (const std::exception& e) {
        errors_.push_back(where + ": " + e.what());
        return false;
    }
    const json& list = doc["clips"];
    // Clips share nothing, so the long music is made beside the short effects.
    struct Job {
        std::optional<Clip> clip;
        std::string label, fault;
    };
    // Sized before the threads start, so each worker writes its own element without a lock and
    // nothing moves under it.
    std::vector<Job> jobs(list.size());
    const auto make = [&](std::size_t i) {
        Job& job = jobs[i];
        // A clip without a usable name is reported by its position, such as #3; the name takes
        // over once it is known to be a string.
        job.label = std::string(1, '#');
        job.label += std::to_string(i);
        try {
            if (!list[i].is_object() || !list[i].contains("name") || !list[i]["name"].is_string()) {
                throw Fault("missing \"name\"");
            }
            job.label = list[i]["name"].get<std::string>();
            job.clip = Composer(instruments, target).make(list[i]);
        } catch (const std::exception& e) {
            job.fault = e.what();
        }
    };
#ifdef __EMSCRIPTEN__
    // A page has no threads: the clips are made one after another.
    for (std::size_t i = 0; i < list.size(); ++i)
        make(i);
#else
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0 when it cannot tell; the clamp then gives one worker.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> running;
    for (std::size_t w = 0; w < std::min(workers, list.size()); ++w)
        running.emplace_back([&] {
            // The atomic increment hands each index to one worker. A worker busy with a long clip
            // takes no more, while the others go on through the list.
            for (std::size_t i; (i = next++) < list.size();)
                make(i);
        });
    // All must be joined before jobs is read below, and before the locals the workers hold by
    // reference go away.
    for (std::thread& t : running)
        t.join();
#endif
    bool ok = true;
    // Only this loop touches the index and the clip list, on one thread and in recipe order, so
    // the order of clips and errors does not depend on which worker finished first.
    for (Job& job : jobs) {
        // The first clip of a name wins and later ones become faults. The fault is tested first
        // because a failed job has no clip to look into.
        if (job.fault.empty() && index_.contains(job.clip->name)) {
            job.fault = "a clip of this name is already made";
        }
        if (!job.fault.empty()) {
            errors_.push_back(where + ": clip '" + job.label + "': " + job.fault);
            ok = false;
            continue;
        }
        // The size before the push is the new clip's position, and the name must be read before
        // the clip is moved away.
        index_[job.clip->name] = clips_.size();
        clips_.push_back(std::move(*job.clip));
    }
    return ok;
}

}  // namespace tintaro
