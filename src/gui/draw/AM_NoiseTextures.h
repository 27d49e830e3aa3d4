#pragma once
// Procedural textures painted over what a context already holds: Perlin (octaves of coherent
// gradient noise) and Worley (distance to the nearest random feature point). Each keeps every
// pixel's alpha and writes a grey level, or a gradient colour, scaled by it, so the texture takes
// the shape of what was drawn. Editor thread only.

#include <cstdint>

class AM_Context;
class AM_Paint;

namespace AM_NoiseTextures {

// The sum over the octaves of noise(x, y) / scale, scale starting at 1 and multiplied by alpha,
// x and y by beta, after each octave. Fewer than 1 octave gives 0.
double perlinNoise2D(double inX, double inY, double inAlpha, double inBeta, int inOctaves);
// Grey texture: the noise over the surface (the longer side spans 0..1, times the zooms),
// stretched between its smallest value (at most 1) and its largest (at least 0).
void perlinFill(AM_Context &ioContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                int inOctaves);
// The same positions looked up in the gradient.
void perlinGradientFill(AM_Context &ioContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                        int inOctaves, const AM_Paint &inGradient);
// Squared distance from the point to the nearest feature point of the seed's cells, within 0..1.
float worleyF1(float inX, float inY, int32_t inSeed);
// Grey texture of worleyF1 over the surface: zoom² cells across its longer side.
void worleyFill(AM_Context &ioContext, int32_t inSeed, float inZoom);

// The coherent-noise tables are filled once per process from a fixed-seed generator, so every
// texture is the same on every run; tests can fill them again.
void refillTables();

} // namespace AM_NoiseTextures
