#include "platform/sdl/sdl_text_cache.h"

#include <utility>

#include "platform/drawing/line_breaks.h"
#include "platform/scene/components.h"
#include "platform/sdl/sdl_renderer.h"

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

std::string TextCache::fontPath(bool bold) const {
    return opt_.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
}

// One face per weight, opened when first needed and resized after: cheaper than a face per
// size while text animates.
TTF_Font* TextCache::font(int pixels, bool bold) {
    if (!std::exchange(fontsTried_, true)) {
        if (TTF_Init() != 0)
            reports_.write(std::string("renderer: no text, SDL_ttf failed: ") + TTF_GetError());
        else
            ttfReady_ = true;
    }
    if (!ttfReady_) return nullptr;
    TTF_Font*& f = fonts_[bold ? 1 : 0];
    int& size = fontSizes_[bold ? 1 : 0];
    if (!f && bold && !opt_.displayFont.empty()) {
        f = TTF_OpenFont(opt_.displayFont.c_str(), pixels);
        if (f)
            size = pixels;
        else
            reports_.once("renderer: no display font " + opt_.displayFont + " (" + TTF_GetError() +
                          "); bold text is set in " + fontPath(true));
    }
    if (!f) {
        const std::string path = fontPath(bold);
        f = TTF_OpenFont(path.c_str(), pixels);
        if (!f) {
            reports_.once("renderer: no font " + path + " (" + TTF_GetError() +
                          "); text of that weight is not drawn");
            return nullptr;
        }
        size = pixels;
    } else if (size != pixels) {
        if (TTF_SetFontSize(f, pixels) != 0) return nullptr;
        size = pixels;
    }
    return f;
}

// SDL_ttf renders the string white; it is made a texture and tinted when drawn, so colour
// and fade animations reuse it.
SDL_Texture* TextCache::render(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                               int& w, int& h, bool& wrapped) {
    TTF_Font* f = font(pixelSize, text.bold);
    if (!f) return nullptr;
    const SDL_Color white{255, 255, 255, 255};
    int tw = 0, th = 0;
    TTF_SizeUTF8(f, str.c_str(), &tw, &th);
    const bool wrap = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
    wrapped = wrap;
    SDL_Surface* s = nullptr;
    if (wrap) {
        TTF_SetFontWrappedAlign(f, text.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                   : text.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                    : TTF_WRAPPED_ALIGN_CENTER);
        // Our own breaks, evenly spread and with no word left alone, then SDL_ttf lays the
        // lines out as they are (each fits, so it breaks nowhere else).
        std::string lines;
        if (wrapPx > 0) {
            const auto measure = [f](std::string_view piece) {
                int pw = 0, ph = 0;
                TTF_SizeUTF8(f, std::string(piece).c_str(), &pw, &ph);
                return float(pw);
            };
            for (const std::string& line : breakLines(str, float(wrapPx), measure))
                lines += (lines.empty() ? "" : "\n") + line;
        } else {
            lines = str;
        }
        s = TTF_RenderUTF8_Blended_Wrapped(f, lines.c_str(), white,
                                           static_cast<Uint32>(std::max(wrapPx, 0)));
    } else {
        s = TTF_RenderUTF8_Blended(f, str.c_str(), white);
    }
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
    for (TTF_Font*& f : fonts_)
        if (f) TTF_CloseFont(std::exchange(f, nullptr));
    if (std::exchange(ttfReady_, false)) TTF_Quit();
}

}  // namespace tintaro::sdl
