/*
 * Copies SDL's preferred locales, in its order, into strings that outlive SDL's list.
 */
#include "platform/sdl/sdl_locale.h"

#include <SDL.h>

namespace tintaro {

std::vector<std::string> systemLocales() {
    std::vector<std::string> out;
    SDL_Locale* list = SDL_GetPreferredLocales();
    if (!list) return out;
    // An entry with a null language ends the list; country may be null too.
    for (const SDL_Locale* l = list; l->language; ++l) {
        std::string code = l->language;
        if (l->country) code += std::string("_") + l->country;
        out.push_back(std::move(code));
    }
    SDL_free(list);
    return out;
}

}  // namespace tintaro
