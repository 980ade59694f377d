/*
 * Converts levels between JSON text and bottles of colour indices, lists what is wrong with a
 * board, and derives a key that ignores bottle order and colour numbering. Reading from disk first
 * checks the file's kind and size, then hands its bytes to the same parser that takes text
 * directly. Parsing settles structure and ranges only: whether a colour has the right number of
 * balls, or a bottle starts complete, is told by the separate fault check. Problems travel back as
 * text or a list, and no state is kept between calls.
 */
#include "solver/level_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "solver/board.h"

namespace tintaro::solver {

namespace {

// A message part from the file: cut short, so a huge token cannot make a huge log line.
std::string shortened(std::string text) {
    std::size_t n = 120;
    if (text.size() <= n) return text;
    // text[n] is the first byte to be dropped; a continuation byte there means the cut would split
    // a character. With a three-byte character at bytes 119 to 121, n steps from 120 to 119 and
    // the whole character goes.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;  // not inside a character
    return text.substr(0, n) + "...";
}

// What stands where a colour index belongs, never written out whole: a nested value could be
// deep or large.
std::string describe(const nlohmann::json& v) {
    if (v.is_array()) return "an array";
    if (v.is_object()) return "an object";
    return shortened(v.dump());
}

// Not derived from std::exception, so neither of the general handlers in parseLevel can take it
// for a syntax error.
struct TooDeep {};

}  // namespace

// Stops at the first problem, so the result holds either bottles or an error. An empty "bottles"
// array passes with no error; levelFaults is what reports a board without balls.
LevelLoad parseLevel(std::string_view text, std::string_view name) {
    LevelLoad out;
    auto fail = [&](const std::string& why) {
        // Bottles read before the bad one are already in the result, so they are dropped here: a
        // caller never gets half a level.
        out.bottles.clear();
        out.error = std::string(name) + ": " + why;
        return out;
    };
    if (text.size() > kMaxLevelBytes) {
        return fail(std::to_string(text.size()) + " bytes (a level file has at most " +
                    std::to_string(kMaxLevelBytes) + ")");
    }
    nlohmann::json doc;
    try {
        // Depth is refused while parsing, before a deep value is ever built.
        doc = nlohmann::json::parse(
            text, [](int depth, nlohmann::json::parse_event_t, const nlohmann::json&) {
                if (depth > kMaxLevelDepth) {
                    throw TooDeep{};
                }
                // True keeps the value. False would quietly discard it and parse on, so a value
                // that is too deep has to throw instead.
                return true;
            });
    } catch (const TooDeep&) {
        return fail("nested deeper than " + std::to_string(kMaxLevelDepth) + " levels");
    } catch (const nlohmann::json::exception& e) {
        // Out-of-range numbers land here as well as syntax errors.
        return fail("bad JSON: " + shortened(e.what()));
    } catch (const std::exception& e) {
        return fail(std::string("cannot be read: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("bottles")) {
        return fail("expected an object with a \"bottles\" array");
    }
    // On a non-const document this lookup would insert a null for a missing key; the contains
    // check above has to come first.
    const nlohmann::json& bottles = doc["bottles"];
    if (!bottles.is_array()) {
        return fail("\"bottles\" must be an array of bottles");
    }
    if (bottles.size() > static_cast<std::size_t>(kMaxBottles)) {
        return fail(std::to_string(bottles.size()) + " bottles (at most " +
                    std::to_string(kMaxBottles) + ")");
    }
    for (std::size_t i = 0; i < bottles.size(); ++i) {
        const nlohmann::json& bottle = bottles[i];
        const std::string where = "bottle " + std::to_string(i);
        if (!bottle.is_array()) {
            return fail(where + " must be an array of colour indices");
        }
        if (bottle.size() > static_cast<std::size_t>(kCapacity)) {
            return fail(where + " holds " + std::to_string(bottle.size()) + " balls (at most " +
                        std::to_string(kCapacity) + ")");
        }
        std::vector<int> balls;
        for (const nlohmann::json& ball : bottle) {
            // Holds for signed and unsigned integers alike, but not for 3.0, which parses as a
            // float and is refused.
            if (!ball.is_number_integer()) {
                return fail(where + " has " + describe(ball) + " where a colour index belongs");
            }
            // Integers past 64 bits parse as floats, so this one fits.
            const auto colour = ball.is_number_unsigned()
                                    ? static_cast<long long>(std::min<std::uint64_t>(
                                          ball.get<std::uint64_t>(), kMaxColours))
                                    : ball.get<long long>();
            // Non-negative numbers parse as unsigned and were capped at kMaxColours before the
            // cast, so a huge one cannot wrap to a negative or valid index; it fails here as the
            // cap itself. The message prints the number from the file, not the capped one.
            if (colour < 0 || colour >= kMaxColours) {
                return fail(where + " has unknown colour " + shortened(ball.dump()) +
                            " (colours are 0.." + std::to_string(kMaxColours - 1) + ")");
            }
            balls.push_back(static_cast<int>(colour));
        }
        // An empty array is kept as an empty bottle, and both bottles and balls stay in file
        // order.
        out.bottles.push_back(std::move(balls));
    }
    return out;
}

// Each failure returns a fresh result with only the error set, starting with the path. Errors come
// through error codes rather than exceptions while the file is being looked at.
LevelLoad loadLevel(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& why) {
        LevelLoad out;
        out.error = path.string() + ": " + why;
        return out;
    };
    // The kind first, so nothing but a plain file is opened: opening a FIFO waits for a writer.
    // The game reads its levels through the platform's reader, which also checks once open.
    std::error_code ec;
    // Follows symbolic links, so a link is judged by what it points to.
    const fs::file_status st = fs::status(path, ec);
    // Tested before ec, because a missing file can set ec too and would then get the vaguer
    // message.
    if (st.type() == fs::file_type::not_found) return fail("cannot open the file: no such file");
    if (ec) return fail("cannot look at it: " + ec.message());
    if (!fs::is_regular_file(st)) {
        const char* kind = fs::is_directory(st)                 ? "a folder"
                           : st.type() == fs::file_type::fifo   ? "a FIFO"
                           : st.type() == fs::file_type::socket ? "a socket"
                           : fs::is_character_file(st) || fs::is_block_file(st)
                               ? "a device"
                               : "not a plain file";
        return fail(std::string("not a regular file (") + kind + ")");
    }
    const std::string tooLarge = "larger than " + std::to_string(kMaxLevelBytes / 1024) + " KB";
    const auto size = fs::file_size(path, ec);
    if (ec) return fail("cannot look at it: " + ec.message());
    if (size > kMaxLevelBytes) return fail(tooLarge);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open it");
    // One byte past the limit tells a file that grew since it was looked at.
    std::string text(kMaxLevelBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The read asks for more than an acceptable file holds, so it normally ends at end of file
    // with the fail bit set. Only the bad bit means a real read error.
    if (in.bad()) return fail("cannot read it");
    // Without this trim the unused zero bytes of the buffer would reach the parser and be rejected
    // as bad JSON.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxLevelBytes) return fail(tooLarge);
    return parseLevel(text, path.string());
}

// Writes compact JSON on one line, in the form parseLevel reads. Bottles {0,1} and {} become
// {"bottles":[[0,1],[]]} and a newline. Nothing is checked here, so a board beyond the limits is
// written as it is.
std::string formatLevel(const Bottles& bottles) {
    std::string out = "{\"bottles\":[";
    for (std::size_t i = 0; i < bottles.size(); ++i) {
        out += i == 0 ? "[" : ",[";
        for (std::size_t k = 0; k < bottles[i].size(); ++k) {
            out += (k == 0 ? "" : ",") + std::to_string(bottles[i][k]);
        }
        out += "]";
    }
    return out + "]}\n";
}

// Gathers every fault instead of stopping at the first; an empty list means the board may be
// dealt, and JourneyMaker::deal draws again until it gets one. It does not tell whether the board
// can be won.
std::vector<std::string> levelFaults(const Bottles& bottles, int colourCount) {
    std::vector<std::string> faults;
    if (bottles.size() > static_cast<std::size_t>(kMaxBottles)) {
        faults.push_back(std::to_string(bottles.size()) + " bottles (at most " +
                         std::to_string(kMaxBottles) + ")");
    }
    // Ordered by colour, so the count faults come out in the same order for the same board.
    std::map<int, int> counts;
    for (std::size_t i = 0; i < bottles.size(); ++i) {
        const auto& b = bottles[i];
        const std::string where = "bottle " + std::to_string(i);
        if (b.size() > static_cast<std::size_t>(kCapacity)) {
            faults.push_back(where + " holds " + std::to_string(b.size()) + " balls");
        }
        for (int c : b) {
            if (c < 0 || c >= colourCount) {
                faults.push_back(where + " has colour " + std::to_string(c) +
                                 " outside the colour table (0.." +
                                 std::to_string(colourCount - 1) + ")");
            }
            // Colours outside the table are counted as well, so one can be reported both for its
            // index and for its number of balls.
            ++counts[c];
        }
        // The size test keeps empty and partly filled bottles of one colour from counting as
        // complete.
        if (b.size() == static_cast<std::size_t>(kCapacity) &&
            std::all_of(b.begin(), b.end(), [&](int c) { return c == b.front(); })) {
            faults.push_back(where + " starts complete (four of colour " +
                             std::to_string(b.front()) + ")");
        }
    }
    if (counts.empty()) {
        faults.push_back("no balls");
    }
    for (const auto& [colour, n] : counts) {
        // Any multiple will do: a colour with twice kCapacity balls fills two bottles and is no
        // fault.
        if (n % kCapacity != 0) {
            faults.push_back("colour " + std::to_string(colour) + " appears " + std::to_string(n) +
                             " times, not a multiple of " + std::to_string(kCapacity));
        }
    }
    return faults;
}

// Returns the length of the "colours" array without looking at its entries, or -1 with the reason
// in error when that is not null. An empty array gives 0, which is a count and not a failure;
// error is left untouched on success.
int loadColourCount(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = path.string() + ": " + why;
        }
        return -1;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot open the file");
    }
    try {
        const nlohmann::json doc = nlohmann::json::parse(in);
        if (!doc.is_object() || !doc.contains("colours") || !doc["colours"].is_array()) {
            return fail("expected an object with a \"colours\" array");
        }
        return static_cast<int>(doc["colours"].size());
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("bad JSON: ") + shortened(e.what()));
    }
}

namespace {

// Canonical colour labels by individualisation and refinement: a colour's label is refined by
// where it sits (bottle size, depth, and the labels of its bottle-mates) until stable; colours
// still tied are each tried as the first of their class, keeping the least encoding. Levels
// have few colours and little symmetry, so the branching stays tiny.
class Canoniser {
  public:
    // Renumbers colours from 0 in order of first appearance, so they can index vectors: {7,3} and
    // {3,9} become {0,1} and {1,2}. These numbers still depend on bottle order, so they must not
    // reach the key.
    explicit Canoniser(const Bottles& bottles) {
        std::map<int, int> dense;
        for (const auto& b : bottles) {
            std::vector<int> mapped;
            mapped.reserve(b.size());
            for (int c : b) {
                // For a colour already known, emplace changes nothing and returns the existing
                // entry, so its first number stands.
                mapped.push_back(dense.emplace(c, static_cast<int>(dense.size())).first->second);
            }
            bottles_.push_back(std::move(mapped));
        }
        colours_ = static_cast<int>(dense.size());
        // The reverse index: for each colour, one place per ball, so a colour twice in a bottle
        // has two.
        places_.resize(colours_);
        for (int i = 0; i < static_cast<int>(bottles_.size()); ++i) {
            for (int k = 0; k < static_cast<int>(bottles_[i].size()); ++k) {
                places_[bottles_[i][k]].push_back({i, k});
            }
        }
    }

    // All colours start with label 0, which keeps the constructor's numbering out of the result. A
    // board without balls gives one slash per bottle.
    std::string key() { return search(refine(std::vector<int>(colours_, 0))); }

  private:
    struct Place {
        int bottle;
        int depth;
    };

    static int classCount(const std::vector<int>& labels) {
        std::vector<int> l = labels;
        std::sort(l.begin(), l.end());
        return static_cast<int>(std::unique(l.begin(), l.end()) - l.begin());
    }

    // Dense ranks of the given keys, in key order.
    template <typename Key>
    static std::vector<int> ranks(const std::vector<Key>& keys) {
        // Equal keys share a rank and ranks have no gaps: 40, 10, 40 gives 1, 0, 1.
        std::vector<Key> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::vector<int> out;
        out.reserve(keys.size());
        for (const Key& k : keys) {
            out.push_back(static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), k) -
                                           sorted.begin()));
        }
        return out;
    }

    // Each round can split classes but never merge them, since a signature starts with the
    // colour's old label. An unchanged class count therefore means nothing more can be told apart,
    // and the loop ends. For bottles {A,A} and {B}, B's bottle size 1 sorts before A's 2, so B
    // gets 0 and A gets 1.
    std::vector<int> refine(std::vector<int> labels) const {
        for (;;) {
            const int before = classCount(labels);
            std::vector<std::vector<int>> signatures(colours_);
            for (int c = 0; c < colours_; ++c) {
                std::vector<std::vector<int>> seen;
                for (const Place& p : places_[c]) {
                    std::vector<int> s = {static_cast<int>(bottles_[p.bottle].size()), p.depth};
                    for (int mate : bottles_[p.bottle]) {
                        s.push_back(labels[mate]);
                    }
                    seen.push_back(std::move(s));
                }
                // Sorted so that the order of the bottles leaves no trace in the signature.
                std::sort(seen.begin(), seen.end());
                signatures[c].push_back(labels[c]);
                for (const auto& s : seen) {
                    // Labels, sizes and depths are never negative, so -1 marks unmistakably where
                    // one place ends and the next begins.
                    signatures[c].push_back(-1);
                    signatures[c].insert(signatures[c].end(), s.begin(), s.end());
                }
            }
            labels = ranks(signatures);
            if (classCount(labels) == before) {
                return labels;
            }
        }
    }

    // Needs a distinct label for each colour, or different boards could read the same. Labels A=1,
    // B=0 turn {A,A} and {B} into "a/bb/".
    std::string encode(const std::vector<int>& labels) const {
        std::vector<std::string> bottles;
        for (const auto& b : bottles_) {
            std::string s;
            for (int c : b) {
                s += static_cast<char>('a' + labels[c]);
            }
            bottles.push_back(std::move(s));
        }
        // Drops the order of the bottles; the order of balls inside each one is kept.
        std::sort(bottles.begin(), bottles.end());
        std::string out;
        for (const auto& s : bottles) {
            out += s + "/";
        }
        return out;
    }

    // Each call separates one colour from a tied class, so the class count grows with depth and
    // the recursion ends at the latest when every colour stands alone.
    std::string search(const std::vector<int>& labels) const {
        if (classCount(labels) == colours_) {
            return encode(labels);
        }
        // The lowest label shared by several colours.
        std::vector<int> size(colours_, 0);
        for (int l : labels) {
            ++size[l];
        }
        // Some label is always shared here, since there are fewer classes than colours. Labels are
        // dense ranks below colours_, so they index size directly.
        const int tied = static_cast<int>(
            std::find_if(size.begin(), size.end(), [](int n) { return n > 1; }) - size.begin());
        std::string best;
        for (int c = 0; c < colours_; ++c) {
            if (labels[c] != tied) {
                continue;
            }
            std::vector<int> split(colours_);
            for (int d = 0; d < colours_; ++d) {
                // Doubling makes room to put c just ahead of its class without disturbing the
                // others. Labels 0, 1, 1 with c = 1 become 1, 2, 3, then ranks 0, 1, 2.
                split[d] = 2 * labels[d] + (d == c ? 0 : 1);
            }
            std::string key = search(refine(ranks(split)));
            // Taking the least over every tied colour makes the result independent of the order
            // they are tried in. A key is never empty here, as tied colours mean there are
            // bottles, so an empty best means none yet.
            if (best.empty() || key < best) {
                best = std::move(key);
            }
        }
        return best;
    }

    std::vector<std::vector<int>> bottles_;
    std::vector<std::vector<Place>> places_;
    int colours_ = 0;
};

}  // namespace

// Boards that differ only in bottle order and colour numbers share a key: {7,3},{3} and {1},{4,1}
// both give "a/ba/".
std::string canonicalKey(const Bottles& bottles) {
    return Canoniser(bottles).key();
}

}  // namespace tintaro::solver
