#pragma once

// The game's faces and how a line of text is set in them: each character in the face of its
// writing system (Comfortaa for Latin, Greek and Cyrillic; Noto for Arabic, Devanagari and the
// CJK scripts, in the region's letterforms), a character that face lacks in the next face of the
// chain that has it, each run shaped by HarfBuzz (through SDL_ttf) in its own script and
// direction, and a right-to-left line laid out in runs of one direction (GNU FriBidi), so its
// numbers and Latin words still read left to right.

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/text_runs.h"
#include "platform/sdl/sdl_draw_common.h"

namespace tintaro::sdl {

enum class Face { Display, Arabic, Devanagari, CjkJapan, CjkKorea, CjkChina, Fallback, Count };

// A piece of a line set in one face, script and direction, in the order drawn (left to right).
struct TextPiece {
    Face face = Face::Fallback;
    Script script = Script::Common;
    bool rtl = false;
    std::u32string text;  // in reading order
};

// Draws a white piece of text into `out` (ARGB, white) with its top left at (x, y).
void composeWhite(SDL_Surface* piece, SDL_Surface* out, int x, int y);

class FontChain {
  public:
    // `fontDir` holds the game's faces; `fallback` is the face of last resort.
    FontChain(std::string fontDir, std::string fallback, Reports& reports)
        : dir_(std::move(fontDir)), fallback_(std::move(fallback)), reports_(reports) {}
    ~FontChain() { close(); }
    FontChain(const FontChain&) = delete;
    FontChain& operator=(const FontChain&) = delete;

    // The language shown ("ja", "zh_CN", ...): Han characters take its region's letterforms.
    void setLanguage(std::string language) { language_ = std::move(language); }
    // The file a face is read from.
    std::string path(Face face, bool bold) const;
    // The files (in the font folder) of the faces a language needs beyond the rounded face and
    // the face of last resort; none for the languages Comfortaa sets.
    static std::vector<std::string> filesFor(std::string_view language);

    // The pieces of one line (no line breaks in it), left to right as drawn. Characters no face
    // has are counted in `missing` (each is drawn as the fallback face's box).
    std::vector<TextPiece> pieces(std::string_view line, bool bold, int pixels, int* missing);
    // The width of one line.
    int measure(std::string_view line, bool bold, int pixels);
    // One line drawn white on transparent, its baseline `baseline` pixels below its top (the
    // tallest face's ascent); null when no face opens. `missing` as for pieces().
    SDL_Surface* renderLine(std::string_view line, bool bold, int pixels, int* missing,
                            int* baseline = nullptr);
    struct Metrics {
        int ascent = 0, height = 0, skip = 0;  // skip: from one line's top to the next's
    };
    // The tallest of the faces that `text` is set in.
    Metrics metrics(std::string_view text, bool bold, int pixels);

    // Closes every face; the next use opens them again, and a face that failed is tried again
    // (its file may have arrived since).
    void close();

  private:
    struct Open {
        TTF_Font* font = nullptr;
        int size = 0;
        bool failed = false, said = false;
        std::string error;
    };
    bool ready();
    TTF_Font* font(Face face, bool bold, int pixels, bool quiet = false);
    Face regionFace(std::u32string_view text, bool bold, int pixels);
    Face faceFor(Script s, Face cjk) const;
    bool has(Face face, bool bold, int pixels, char32_t c, bool quiet);
    TTF_Font* prepared(const TextPiece& p, bool bold, int pixels);

    std::string dir_, fallback_, language_;
    Reports& reports_;
    bool ttfTried_ = false, ttfReady_ = false, anyFailed_ = false;
    std::array<std::array<Open, 2>, static_cast<std::size_t>(Face::Count)> open_{};
};

}  // namespace tintaro::sdl
