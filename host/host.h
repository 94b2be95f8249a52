// The host interface: everything the exporter asks of the modelling host.
//
// The host is a closed application reached only through the objects it hands
// over. This header is our own description of those objects; the plug-in binds
// it to the real host, and the scene readers implement it from files. Nothing
// here includes a platform header: window handles cross as opaque pointers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// --- Value types -------------------------------------------------------------

// The host's point type: three 32-bit floats.
struct Point3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Point3() = default;
    Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Point3& operator+=(const Point3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point3& o) const { return !(*this == o); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// The small vector operations are inline: extraction and clean-up call them
// for every face and position.

// a × b, each component as (a1·b2) − (a2·b1).
inline Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// √(x² + y² + z²), summed left to right.
inline float Length(const Point3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }
// p divided by its length; the zero vector stays zero.
inline Point3 Normalize(const Point3& p) {
    const float length = Length(p);
    if (length == 0.0f) {
        return p;
    }
    return {p.x / length, p.y / length, p.z / length};
}

// The host's 4 × 3 row matrix: rows 0–2 are the axes, row 3 the translation.
// A point p maps to p.x·row0 + p.y·row1 + p.z·row2 + row3, summed in that order.
class Matrix3 {
public:
    // Identity.
    Matrix3();

    static Matrix3 Identity() { return Matrix3(); }

    void IdentityMatrix();
    void SetRow(int i, const Point3& row);
    const Point3& GetRow(int i) const { return rows_[i]; }
    Point3& operator[](int i) { return rows_[i]; }
    const Point3& operator[](int i) const { return rows_[i]; }

    // Sets the translation row to zero.
    void NoTrans();
    // Normalises each axis row, removing scale (and keeping rotation and shear
    // direction).
    void NoScale();

    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }

private:
    Point3 rows_[4];
};

// The inverse transform. A singular matrix gives the identity.
Matrix3 Inverse(const Matrix3& m);
// p transformed by m (see Matrix3).
inline Point3 operator*(const Point3& p, const Matrix3& m) {
    const Point3& r0 = m[0];
    const Point3& r1 = m[1];
    const Point3& r2 = m[2];
    const Point3& r3 = m[3];
    return {p.x * r0.x + p.y * r1.x + p.z * r2.x + r3.x,
            p.x * r0.y + p.y * r1.y + p.z * r2.y + r3.y,
            p.x * r0.z + p.y * r1.z + p.z * r2.z + r3.z};
}
// Matrix product a then b.
Matrix3 operator*(const Matrix3& a, const Matrix3& b);

// The host's string class: NUL-terminated ANSI text.
class CStr {
public:
    CStr() = default;
    CStr(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit like the host's
    CStr(const std::string& text) : text_(text) {}       // NOLINT

    CStr& operator=(const char* text) {
        text_ = text ? text : "";
        return *this;
    }

    const char* data() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }  // NOLINT
    int Length() const { return static_cast<int>(text_.size()); }
    bool isNull() const { return text_.empty(); }

    // Converts ASCII letters A–Z to lower case in place.
    CStr& toLower();
    // Converts ASCII letters a–z to upper case in place.
    CStr& toUpper();
    // Index of the first occurrence of c, or −1.
    int first(char c) const;
    // Index of the last occurrence of c, or −1.
    int last(char c) const;
    // count characters from start, clamped to the text; empty when start is
    // outside it or count ≤ 0.
    CStr Substr(int start, int count) const;
    // Removes count characters from pos, clamped to the text.
    void remove(int pos, int count);

    CStr operator+(const CStr& o) const { return CStr(text_ + o.text_); }
    CStr& operator+=(const CStr& o) {
        text_ += o.text_;
        return *this;
    }
    bool operator==(const CStr& o) const { return text_ == o.text_; }
    bool operator!=(const CStr& o) const { return text_ != o.text_; }
    bool operator==(const char* o) const { return text_ == (o ? o : ""); }
    bool operator!=(const char* o) const { return !(*this == o); }
    bool operator<(const CStr& o) const { return text_ < o.text_; }

    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// --- Identifiers and plain records ------------------------------------------

// An integer scene time.
using TimeValue = std::int32_t;
// A window of the host, opaque to the exporter.
using WindowHandle = void*;

// A class identifier of two 32-bit words.
struct ClassId {
    std::uint32_t partA = 0;
    std::uint32_t partB = 0;
    bool operator==(const ClassId& o) const { return partA == o.partA && partB == o.partB; }
    bool operator!=(const ClassId& o) const { return !(*this == o); }
};

constexpr ClassId kPointHelperClassId{0x2013, 0};
constexpr ClassId kOmniLightClassId{0x1011, 0};
constexpr ClassId kTargetSpotLightClassId{0x1012, 0};
constexpr ClassId kDirectionalLightClassId{0x1013, 0};
constexpr ClassId kFreeSpotLightClassId{0x1014, 0};
constexpr ClassId kStandardMaterialClassId{2, 0};
constexpr ClassId kMultiMaterialClassId{0x200, 0};
constexpr ClassId kBitmapTextureClassId{0x240, 0};
// The triangle-object class that mesh-bearing objects convert to.
constexpr ClassId kTriObjectClassId{0x0009, 0};

// An RGB colour of three floats, 0..1 in the host.
struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// One triangle of a render mesh.
struct MeshFace {
    std::uint32_t v[3] = {0, 0, 0};
    std::uint32_t smoothingGroups = 0;
    // The upper 16 bits hold the face's material identifier.
    std::uint32_t flags = 0;

    std::uint16_t MaterialId() const { return static_cast<std::uint16_t>(flags >> 16); }
};

// Texture-vertex indices of one face, parallel to the mesh's faces.
struct TextureFace {
    std::uint32_t t[3] = {0, 0, 0};
};

// A mesh as the host hands it out, read field by field. Counts are signed as
// the host keeps them; within a mesh every index is below its count.
class RenderMesh {
public:
    virtual ~RenderMesh() = default;

    int VertexCount() const { return static_cast<int>(vertices.size()); }
    int FaceCount() const { return static_cast<int>(faces.size()); }
    int TextureVertexCount() const { return static_cast<int>(textureVertices.size()); }

    std::vector<Point3> vertices;
    std::vector<MeshFace> faces;
    std::vector<Point3> textureVertices;
    // Empty, or one per face.
    std::vector<TextureFace> textureFaces;
};

// The view a render mesh is requested for.
class View {
public:
    virtual ~View() = default;
    // Projects a point to the screen (x, y); the third component is unused.
    virtual Point3 ViewToScreen(const Point3& p) const = 0;

    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    Matrix3 worldToView;
    int projectionType = 0;
};

// The evaluated state of a light at a time.
struct LightState {
    Colour colour{1.0f, 1.0f, 1.0f};
    float intensity = 0.0f;
    float hotspot = 0.0f;
    float falloff = 0.0f;
    float attenuationStart = 0.0f;
    float attenuationEnd = 0.0f;
    bool useAttenuation = false;
};

class SceneNode;

// A node's object as evaluated at a time.
class EvaluatedObject {
public:
    virtual ~EvaluatedObject() = default;

    virtual ClassId ClassID() const = 0;
    virtual bool CanConvertToType(ClassId target) const = 0;
    // The render mesh, or null. When needDelete is set the caller deletes the
    // mesh after use; otherwise the host keeps it.
    virtual RenderMesh* GetRenderMesh(TimeValue t, SceneNode* node, View& view,
                                      bool& needDelete) = 0;
    // The light's evaluated state; false when the object is not a light.
    virtual bool EvalLightState(TimeValue t, LightState& state) const = 0;
};

// A texture map of a material.
class TextureMap {
public:
    virtual ~TextureMap() = default;

    virtual ClassId ClassID() const = 0;
    // Nonzero when the map has a texture transform.
    virtual int HasTextureTransform() const = 0;
    // Fills m with the texture transform (only meaningful when it has one).
    virtual void GetTextureTransform(Matrix3& m) const = 0;
    // A bitmap texture's file name as the host stores it; empty otherwise.
    virtual const char* BitmapFileName() const = 0;
};

// A host material.
class HostMaterial {
public:
    virtual ~HostMaterial() = default;

    virtual ClassId ClassID() const = 0;
    virtual const CStr& Name() const = 0;
    virtual int SubMaterialCount() const = 0;
    // May be null (an empty slot).
    virtual HostMaterial* SubMaterial(int i) const = 0;
    // Sub-texture map i (the exporter asks for map 1); may be null.
    virtual TextureMap* SubTextureMap(int i) const = 0;
    // Colour property 0, 1 or 2 (ambient, diffuse, specular) at a time.
    virtual Colour ColourProperty(int i, TimeValue t) const = 0;
    // Scalar property 0, 1 or 2 (shininess first) at a time.
    virtual float ScalarProperty(int i, TimeValue t) const = 0;
    virtual int IntegerProperty() const = 0;
    // Nonzero for a two-sided material.
    virtual int TwoSided() const = 0;
};

// A node of the host's scene graph.
class SceneNode {
public:
    virtual ~SceneNode() = default;

    // Never null; may be empty.
    virtual const char* Name() const = 0;
    virtual int ChildCount() const = 0;
    // 0 ≤ i < ChildCount(), in the host's order.
    virtual SceneNode* Child(int i) const = 0;
    // The evaluated object at t, hidden nodes included; may be null.
    virtual EvaluatedObject* EvaluateWorldState(TimeValue t) = 0;
    // The transform that maps the node's mesh vertices into world space.
    virtual Matrix3 ObjectToWorld(TimeValue t) const = 0;
    // 0x00BBGGRR.
    virtual std::uint32_t WireColour() const = 0;
    // The whole user-property text, lines separated by CR LF.
    virtual void UserPropertyText(CStr& text) const = 0;
    // May be null.
    virtual HostMaterial* Material() const = 0;
};

// The host application as the export operation sees it.
class HostInterface {
public:
    virtual ~HostInterface() = default;

    virtual TimeValue CurrentTime() const = 0;
    virtual SceneNode* RootNode() const = 0;
    // Owner of the options dialog and the message boxes.
    virtual WindowHandle MainWindow() const = 0;
};

}  // namespace host
