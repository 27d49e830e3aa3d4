#pragma once
// A small polygon mesh for finding which face of a body lies under a screen point and shading it
// with smooth vertex normals: a facet is a polygon, a triangle a facet of three vertices, a
// primitive a body, a cone a body of 72 triangles around its apex. The short lower-case names
// live in a namespace of their own. Editor thread only.

#include <array>
#include <cstdint>

namespace AM_HitGeometry {

using Vec3 = std::array<float, 3>;

class facet {
  public:
    virtual ~facet() = default;
    // Whether the point lies inside (x and y only); a point on an edge counts as inside.
    virtual bool contains(float inX, float inY) const = 0;
    virtual int getVertexCount() const = 0;
    virtual const float *const *getVertices() const = 0;
    virtual const float *const *getVertexNormals() const = 0;

    // The unit normal (B − C) × (A − B) of the first three vertices; nothing with fewer.
    void computeNormal();
    const float *getFaceNormal() const { return myFaceNormal.data(); }

  protected:
    Vec3 myFaceNormal = {0.0f, 0.0f, 0.0f};
};

class triangle : public facet {
  public:
    // Vertices and normals are borrowed 3-float arrays (null until set).
    void set(const float *inA, const float *inB, const float *inC, const float *inNormalA,
             const float *inNormalB, const float *inNormalC);
    bool contains(float inX, float inY) const override;
    int getVertexCount() const override { return 3; }
    const float *const *getVertices() const override { return myVertices; }
    const float *const *getVertexNormals() const override { return myNormals; }

  private:
    const float *myVertices[3] = {nullptr, nullptr, nullptr};
    const float *myNormals[3] = {nullptr, nullptr, nullptr};
};

// A 16-byte extent (x, y, width, height).
struct Extent {
    float x, y, w, h;
};
static_assert(sizeof(Extent) == 16);

class primitive {
  public:
    virtual ~primitive() = default;
    virtual Extent getExtent() const = 0;
    // The facet under the point, or null.
    virtual const facet *hitTest(float inX, float inY) const = 0;
};

class cone : public primitive {
  public:
    static constexpr int kSegments = 72; // one base vertex every 5 degrees

    // Apex at (x, y, z); the base circle of the radius lies at z − height.
    cone(float inApexX, float inApexY, float inApexZ, float inRadius, float inHeight);
    cone(const cone &) = delete;
    cone &operator=(const cone &) = delete;

    Extent getExtent() const override { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    // Null farther than the radius from the apex (in x and y); else the first triangle in index
    // order that holds the point.
    const facet *hitTest(float inX, float inY) const override;

    const triangle &getTriangle(int inIndex) const { return myTriangles[inIndex]; }
    const Vec3 &getVertex(int inIndex) const { return myVertices[inIndex]; }
    const Vec3 &getVertexNormal(int inIndex) const { return myNormals[inIndex]; }
    float getRadius() const { return myRadius; }
    float getHeight() const { return myHeight; }

  private:
    std::array<Vec3, kSegments + 1> myVertices; // the base circle, then the apex
    std::array<Vec3, kSegments + 1> myNormals;
    std::array<triangle, kSegments> myTriangles;
    float myRadius;
    float myHeight;
};

// Shades a triangle's point from its vertex normals weighted by the distances to the opposite
// edges (not normalised): the grey (n.x + n.y − n.z) / √3 as a byte, 0 when negative.
uint8_t shadeGrey(const facet &inFacet, float inX, float inY);

} // namespace AM_HitGeometry
