#pragma once

// The shapes of liquid in a glass: the glass's inside as a polygon, and each layer of liquid as
// the part of it between two level surfaces, so that a tipped bottle keeps its liquid level on
// screen and holds the same amount of each colour at any angle.

#include <vector>

#include "platform/base/math.h"

namespace tintaro {

using Polygon = std::vector<Vec2>;

// Twice the signed area (counter-clockwise positive) halved: the area.
float polygonArea(const Polygon& p);

// The part of a convex polygon where dot(p, up) <= level.
Polygon cutBelow(const Polygon& p, Vec2 up, float level);

// The level below which the polygon holds `area` (clamped to the polygon's extent along up).
float levelForArea(const Polygon& p, Vec2 up, float area);

// The part of the glass holding liquid between `below` and `below + amount` of area, with up
// the direction of "up" in the glass's own coordinates (need not be unit length).
Polygon liquidBand(const Polygon& glass, Vec2 up, float below, float amount);

// The inside of a bottle `w` wide and `h` tall, its mouth's centre at (0, 0) and y up: straight
// walls down to a rounded base, as the bottle art draws it.
Polygon bottleInside(float w, float h);

}  // namespace tintaro
