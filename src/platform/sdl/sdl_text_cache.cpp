#include "platform/sdl/sdl_text_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/drawing/line_breaks.h"
#include "platform/drawing/text_runs.h"
#include "platform/scene/components.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/services/language.h"

namespace tintaro::sdl {

namespace {

constexpr std::size_t kTextCacheMax = 512;
// The longest text drawn; the rest is cut off and an ellipsis shown. Laying out wrapped text
// costs more than linear time in its length, so a huge string would stall every frame it shows.
constexpr std::size_t kTextMaxBytes = 1024;

// `s` cut to kTextMaxBytes at a character boundary, with an ellipsis when anything was cut.
std::string drawnText(const std::string& s) {
    if (s.size() <= kTextMaxBytes) return s;
    std::size_t end = kTextMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end) + "\u2026";
}

}  // namespace

TextCache::TextCache(SDL_Renderer* r, const RendererOptions& options, RenderStats& stats,
                     Reports& reports, Batcher& batcher)
    : r_(r),
      opt_(options),
      stats_(stats),
      reports_(reports),
      batcher_(batcher),
      fonts_(options.fontDir, options.fallbackFont, reports) {}

void TextCache::startFrame(long long frame) {
    frame_ = frame;
    if (currentLanguage() != language_) setLanguage(currentLanguage());
}

void TextCache::setLanguage(const std::string& language) {
    language_ = language;
    fonts_.setLanguage(language);
    release();
    batcher_.mustDraw();
}

// The lines laid out as SDL_ttf lays out wrapped text (the same width, line distance and
// alignment), each line set in its faces and directions by the font chain.
SDL_Surface* TextCache::surface(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                                bool& wrapped) {
    int missing = 0;
    const bool bold = text.bold;
    const int tw = fonts_.measure(str.substr(0, str.find('\n')), bold, pixelSize);
    wrapped = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
    if (!wrapped) {
        SDL_Surface* s = fonts_.renderLine(str, bold, pixelSize, &missing);
        stats_.missingGlyphs += missing;
        return s;
    }
    // Our own breaks, evenly spread and with no word left alone.
    std::vector<std::string> lines;
    if (wrapPx > 0) {
        const auto measure = [&](std::string_view piece) {
            return float(fonts_.measure(piece, bold, pixelSize));
        };
        lines = breakLines(str, float(wrapPx), measure);
    } else {
        std::size_t from = 0;
        while (from <= str.size()) {
            const std::size_t nl = std::min(str.find('\n', from), str.size());
            lines.push_back(str.substr(from, nl - from));
            from = nl + 1;
        }
    }
    const FontChain::Metrics m = fonts_.metrics(str, bold, pixelSize);
    struct Line {
        SDL_Surface* s;
        int baseline;
    };
    std::vector<Line> drawn;
    int widest = 0;
    for (const std::string& line : lines) {
        int baseline = m.ascent;
        SDL_Surface* s =
            line.empty() ? nullptr : fonts_.renderLine(line, bold, pixelSize, &missing, &baseline);
        drawn.push_back({s, baseline});
        if (s) widest = std::max(widest, s->w);
    }
    stats_.missingGlyphs += missing;
    // A paragraph that reads right to left starts its lines at the right.
    TextAlign align = text.align;
    if (readsRightToLeft(decodeUtf8(str)) && align != TextAlign::Center)
        align = align == TextAlign::Left ? TextAlign::Right : TextAlign::Left;
    const int n = int(lines.size());
    // A word wider than the width is not cut: the picture grows to it (and the renderer sets the
    // text smaller until it fits).
    const int width =
        wrapPx > 0 && (n > 1 || align != TextAlign::Left) ? std::max(wrapPx, widest) : widest;
    const int height = std::max(m.height, m.skip) + m.skip * (n - 1);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1),
                                                      32, kPixelFormat);
    if (out) {
        SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
        for (int i = 0; i < n; ++i) {
            SDL_Surface* s = drawn[std::size_t(i)].s;
            if (!s) continue;
            const int x = align == TextAlign::Right    ? width - s->w
                          : align == TextAlign::Center ? width / 2 - s->w / 2
                                                       : 0;
            composeWhite(s, out, x, i * m.skip + m.ascent - drawn[std::size_t(i)].baseline);
        }
    }
    for (const Line& l : drawn)
        if (l.s) SDL_FreeSurface(l.s);
    return out;
}

// The string is rendered white; it is made a texture and tinted when drawn, so colour and fade
// animations reuse it.
SDL_Texture* TextCache::render(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                               int& w, int& h, bool& wrapped) {
    SDL_Surface* s = surface(str, text, pixelSize, wrapPx, wrapped);
    if (!s) {
        reports_.once(std::string("renderer: text failed: ") + TTF_GetError());
        return nullptr;
    }
    ++stats_.textRenders;
    SDL_Texture* tex = SDL_CreateTextureFromSurface(r_, s);
    w = s->w, h = s->h;
    SDL_FreeSurface(s);
    if (!tex) {
        reports_.once(std::string("renderer: text texture failed: ") + SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    return tex;
}

const TextEntry* TextCache::rendered(const Text& text, int pixelSize, int wrapPx) {
    const std::string str = drawnText(text.text);
    std::string key = str;
    key.append(1, '\0')
        .append(std::to_string(pixelSize))
        .append(text.bold ? "b" : "r")
        .append(std::to_string(static_cast<int>(text.align)))
        .append("w")
        .append(std::to_string(wrapPx));
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TextEntry e;
    e.lastUsed = frame_;
    e.texture = render(str, text, pixelSize, wrapPx, e.w, e.h, e.wrapped);
    if (!e.texture) return nullptr;
    e.rtl = readsRightToLeft(decodeUtf8(str));
    // Strings drawn this frame stay: the frame's batch may still name them.
    if (texts_.size() >= kTextCacheMax) evict(1);
    bytes_ += std::size_t(e.w) * e.h * 4;
    return &texts_.emplace(std::move(key), e).first->second;
}

void TextCache::evict(long long keepFrames) {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUsed >= keepFrames) {
            SDL_DestroyTexture(it->second.texture);
            bytes_ -= std::size_t(it->second.w) * it->second.h * 4;
            it = texts_.erase(it);
            batcher_.mustDraw();
        } else {
            ++it;
        }
    }
}

void TextCache::release() {
    for (auto& [key, e] : texts_)
        if (e.texture) SDL_DestroyTexture(e.texture);
    texts_.clear();
    bytes_ = 0;
}

void TextCache::close() {
    release();
    fonts_.close();
}

}  // namespace tintaro::sdl
