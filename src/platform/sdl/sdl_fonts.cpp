#include "platform/sdl/sdl_fonts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tintaro::sdl {

namespace {

constexpr const char* kFiles[] = {"Comfortaa",     "NotoSansArabic", "NotoSansDevanagari",
                                  "NotoSansCJKjp", "NotoSansCJKkr",  "NotoSansCJKsc"};

bool isCjk(Face f) {
    return f == Face::CjkJapan || f == Face::CjkKorea || f == Face::CjkChina;
}

bool strong(Script s) {
    return s != Script::Common;
}

}  // namespace

void composeWhite(SDL_Surface* piece, SDL_Surface* out, int x, int y) {
    // SDL's blender rounds alpha; the pieces only meet at their soft edges, where the larger
    // coverage is kept, so a piece's pixels come out exactly as SDL_ttf drew them.
    SDL_Surface* src = piece->format->format == kPixelFormat
                           ? piece
                           : SDL_ConvertSurfaceFormat(piece, kPixelFormat, 0);
    if (!src) return;
    SDL_LockSurface(src);
    SDL_LockSurface(out);
    for (int sy = 0; sy < src->h; ++sy) {
        const int oy = y + sy;
        if (oy < 0 || oy >= out->h) continue;
        const auto* from = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) +
                                                           std::ptrdiff_t(sy) * src->pitch);
        auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) +
                                             std::ptrdiff_t(oy) * out->pitch);
        for (int sx = 0; sx < src->w; ++sx) {
            const int ox = x + sx;
            if (ox < 0 || ox >= out->w) continue;
            const Uint32 a = std::max(from[sx] >> 24, to[ox] >> 24);
            to[ox] = (a << 24) | 0x00FFFFFFu;
        }
    }
    SDL_UnlockSurface(out);
    SDL_UnlockSurface(src);
    if (src != piece) SDL_FreeSurface(src);
}

std::string FontChain::path(Face face, bool bold) const {
    if (face == Face::Fallback) return fallback_;
    const std::string name = kFiles[static_cast<int>(face)];
    return dir_ + "/" + name + (bold ? "-Bold" : "-Regular") + (isCjk(face) ? ".otf" : ".ttf");
}

std::vector<std::string> FontChain::filesFor(std::string_view language) {
    const auto is = [&](std::string_view code) {
        return language.substr(0, code.size()) == code &&
               (language.size() == code.size() || language[code.size()] == '_' ||
                language[code.size()] == '-');
    };
    Face face = is("ar")   ? Face::Arabic
                : is("hi") ? Face::Devanagari
                : is("ja") ? Face::CjkJapan
                : is("ko") ? Face::CjkKorea
                : is("zh") ? Face::CjkChina
                           : Face::Display;
    if (face == Face::Display) return {};
    std::vector<std::string> files;
    for (bool bold : {false, true}) {
        const std::string name = kFiles[static_cast<int>(face)];
        files.push_back(name + (bold ? "-Bold" : "-Regular") + (isCjk(face) ? ".otf" : ".ttf"));
    }
    return files;
}

bool FontChain::ready() {
    if (!std::exchange(ttfTried_, true)) {
        if (TTF_Init() != 0)
            reports_.write(std::string("renderer: no text, SDL_ttf failed: ") + TTF_GetError());
        else
            ttfReady_ = true;
    }
    return ttfReady_;
}

// One face per weight, opened when first needed and resized after: cheaper than a face per size
// while text animates. A face that cannot be opened is said once, when it is the face a letter
// wants (not while the chain is searched for a glyph: in the browser only the language in use
// has its faces), and its letters go to the next face of the chain.
TTF_Font* FontChain::font(Face face, bool bold, int pixels, bool quiet) {
    if (!ready()) return nullptr;
    Open& o = open_[static_cast<std::size_t>(face)][bold ? 1 : 0];
    const auto say = [&] {
        if (quiet || std::exchange(o.said, true)) return;
        reports_.write("renderer: no font " + path(face, bold) + " (" + o.error + "); " +
                       (face == Face::Fallback ? "its letters are not drawn"
                                               : "its letters are set in the next face"));
    };
    if (o.failed) {
        say();
        return nullptr;
    }
    if (!o.font) {
        const std::string file = path(face, bold);
        o.font = TTF_OpenFont(file.c_str(), pixels);
        if (!o.font) {
            o.failed = anyFailed_ = true;
            o.error = TTF_GetError();
            say();
            return nullptr;
        }
        // The face of last resort has one file; its bold is drawn bolder by SDL_ttf.
        if (face == Face::Fallback && bold) TTF_SetFontStyle(o.font, TTF_STYLE_BOLD);
        o.size = pixels;
    } else if (o.size != pixels) {
        if (TTF_SetFontSize(o.font, pixels) != 0) return nullptr;
        o.size = pixels;
    }
    return o.font;
}

bool FontChain::has(Face face, bool bold, int pixels, char32_t c, bool quiet) {
    TTF_Font* f = font(face, bold, pixels, quiet);
    return f && TTF_GlyphIsProvided32(f, c) != 0;
}

// Han characters are drawn as the language's region writes them; kana or hangul in the text
// name the region themselves.
// Each region's face holds its own catalogue's letters: a Han word the region's face lacks (a
// language's name in itself, "日本語" in the Chinese list) is set whole in the first region's
// face that has all of it, not in two faces.
Face FontChain::regionFace(std::u32string_view text, bool bold, int pixels) {
    for (char32_t c : text) {
        const Script s = scriptOf(c);
        if (s == Script::Kana) return Face::CjkJapan;
        if (s == Script::Hangul) return Face::CjkKorea;
    }
    const Face preferred = language_.rfind("ja", 0) == 0   ? Face::CjkJapan
                           : language_.rfind("ko", 0) == 0 ? Face::CjkKorea
                                                           : Face::CjkChina;
    const auto hasAll = [&](Face f) {
        for (char32_t c : text)
            if (scriptOf(c) == Script::Han && !has(f, bold, pixels, c, f != preferred))
                return false;
        return true;
    };
    if (hasAll(preferred)) return preferred;
    for (Face f : {Face::CjkJapan, Face::CjkChina, Face::CjkKorea})
        if (f != preferred && hasAll(f)) return f;
    return preferred;
}

Face FontChain::faceFor(Script s, Face cjk) const {
    switch (s) {
        case Script::Arabic:
            return Face::Arabic;
        case Script::Devanagari:
            return Face::Devanagari;
        case Script::Han:
        case Script::Kana:
        case Script::Hangul:
            return cjk;
        default:
            return Face::Display;
    }
}

std::vector<TextPiece> FontChain::pieces(std::string_view line, bool bold, int pixels,
                                         int* missing) {
    const std::u32string text = decodeUtf8(line);
    const Face cjk = regionFace(text, bold, pixels);
    std::vector<TextPiece> out;
    for (const DirectionRun& run : visualRuns(text)) {
        // Each character's script; a common one (digit, space, punctuation) takes the script of
        // the strong character before it, or after it at the start of the run.
        std::vector<Script> scripts(run.text.size());
        for (std::size_t i = 0; i < run.text.size(); ++i)
            scripts[i] = scriptOf(run.text[i]);
        Script last = Script::Common;
        for (Script& s : scripts)
            s = strong(s) ? (last = s) : last;
        for (std::size_t i = scripts.size(); i-- > 0;)
            last = scripts[i] = strong(scripts[i]) ? scripts[i] : last;

        std::vector<TextPiece> logical;
        for (std::size_t i = 0; i < run.text.size(); ++i) {
            const char32_t c = run.text[i];
            const Face wanted = faceFor(scripts[i], cjk);
            // The chain: the face of the script (a digit or mark takes its words'), the piece
            // being set, the rounded face, the other scripts' faces, the face of last resort.
            // (A mark the chain had to fetch from the face of last resort is no piece to follow.)
            const Face before = logical.empty() || logical.back().face == Face::Fallback
                                    ? wanted
                                    : logical.back().face;
            Face chain[] = {wanted,           before, Face::Display, Face::Arabic,
                            Face::Devanagari, cjk,    Face::Fallback};
            Face chosen = Face::Fallback;
            bool found = false;
            for (Face f : chain) {
                if (has(f, bold, pixels, c, f != chain[0] && f != Face::Fallback)) {
                    chosen = f;
                    found = true;
                    break;
                }
            }
            if (!found && missing && c != 0x200C && c != 0x200D) ++*missing;
            // A face that could not be opened was said already: no line per letter for it (in
            // the browser, a language's faces may still be on their way).
            if (!found && !anyFailed_) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                reports_.once(std::string("renderer: no face has ") + code);
            }
            // Han and kana are one piece: Japanese mixes them in every word.
            const auto cjkScript = [](Script s) { return s == Script::Han || s == Script::Kana; };
            if (logical.empty() || logical.back().face != chosen ||
                (logical.back().script != scripts[i] &&
                 !(cjkScript(logical.back().script) && cjkScript(scripts[i]))))
                logical.push_back({chosen, scripts[i], run.rtl, {}});
            logical.back().text.push_back(c);
        }
        // A right-to-left run's pieces are drawn from its end.
        if (run.rtl) std::reverse(logical.begin(), logical.end());
        for (TextPiece& p : logical)
            out.push_back(std::move(p));
    }
    return out;
}

TTF_Font* FontChain::prepared(const TextPiece& p, bool bold, int pixels) {
    TTF_Font* f = font(p.face, bold, pixels);
    if (!f) return nullptr;
    TTF_SetFontDirection(f, p.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(f, scriptTag(p.script));
    return f;
}

int FontChain::measure(std::string_view line, bool bold, int pixels) {
    int width = 0;
    for (const TextPiece& p : pieces(line, bold, pixels, nullptr)) {
        TTF_Font* f = prepared(p, bold, pixels);
        int w = 0, h = 0;
        if (f && TTF_SizeUTF8(f, encodeUtf8(p.text).c_str(), &w, &h) == 0) width += w;
    }
    return width;
}

FontChain::Metrics FontChain::metrics(std::string_view text, bool bold, int pixels) {
    Metrics m;
    int descent = 0;
    std::vector<Face> faces;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t nl = std::min(text.find('\n', from), text.size());
        for (const TextPiece& p : pieces(text.substr(from, nl - from), bold, pixels, nullptr))
            faces.push_back(p.face);
        from = nl + 1;
    }
    if (faces.empty()) faces.push_back(Face::Display);
    for (Face face : faces) {
        TTF_Font* f = font(face, bold, pixels);
        if (!f) f = font(Face::Fallback, bold, pixels);
        if (!f) continue;
        m.ascent = std::max(m.ascent, TTF_FontAscent(f));
        descent = std::max(descent, TTF_FontHeight(f) - TTF_FontAscent(f));
        m.skip = std::max(m.skip, TTF_FontLineSkip(f));
    }
    m.height = m.ascent + descent;
    return m;
}

SDL_Surface* FontChain::renderLine(std::string_view line, bool bold, int pixels, int* missing,
                                   int* baseline) {
    const std::vector<TextPiece> ps = pieces(line, bold, pixels, missing);
    const SDL_Color white{255, 255, 255, 255};
    struct Drawn {
        SDL_Surface* s;
        int ascent;
    };
    std::vector<Drawn> drawn;
    int ascent = 0, descent = 0, width = 0;
    for (const TextPiece& p : ps) {
        TTF_Font* f = prepared(p, bold, pixels);
        SDL_Surface* s = f ? TTF_RenderUTF8_Blended(f, encodeUtf8(p.text).c_str(), white) : nullptr;
        if (!s && p.face != Face::Fallback) {
            // A face that opens but cannot draw (a damaged file) hands the piece down.
            reports_.once("renderer: " + path(p.face, bold) + " cannot draw (" + TTF_GetError() +
                          "); its letters are set in the face of last resort");
            TextPiece last = p;
            last.face = Face::Fallback;
            f = prepared(last, bold, pixels);
            s = f ? TTF_RenderUTF8_Blended(f, encodeUtf8(p.text).c_str(), white) : nullptr;
        }
        if (!s) continue;
        drawn.push_back({s, TTF_FontAscent(f)});
        ascent = std::max(ascent, TTF_FontAscent(f));
        descent = std::max(descent, s->h - TTF_FontAscent(f));
        width += s->w;
    }
    if (drawn.empty()) return nullptr;
    if (baseline) *baseline = ascent;
    // One face: SDL_ttf's own surface, as it is.
    if (drawn.size() == 1) return drawn[0].s;
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), ascent + descent, 32, kPixelFormat);
    if (out) {
        SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
        int x = 0;
        for (const Drawn& d : drawn) {
            composeWhite(d.s, out, x, ascent - d.ascent);
            x += d.s->w;
        }
    }
    for (const Drawn& d : drawn)
        SDL_FreeSurface(d.s);
    return out;
}

void FontChain::close() {
    for (auto& weights : open_)
        for (Open& o : weights) {
            if (o.font) TTF_CloseFont(o.font);
            o = {};
        }
    if (std::exchange(ttfReady_, false)) TTF_Quit();
    ttfTried_ = anyFailed_ = false;
}

}  // namespace tintaro::sdl
