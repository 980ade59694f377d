#pragma once

// Review sheets of the drawn art: every sprite, every liquid colour with its symbol, the icons,
// the promo catalogue, text styles and a mock game screen, written as PNG files so the whole
// look can be judged at a glance (tintaro --gallery DIR).

#include <string>

namespace tintaro {

// Draws the art from assetDir (sprites at art/sprites.json) and writes sprites.png, colours.png,
// icons.png, promos.png, text.png and scene.png into outDir, which must exist. Returns the exit
// code: 0 when everything was drawn and written; otherwise 1 with *error saying what failed
// (recipe faults included; the sheets are still written when possible).
int runGallery(const std::string& outDir, const std::string& assetDir, std::string* error);

}  // namespace tintaro
