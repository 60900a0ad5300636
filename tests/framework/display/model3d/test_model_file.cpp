// The model file reader, the model data built from it and the model cache.
#include "ModelFixture.h"

#include <cmath>
#include <limits>

using namespace model3d;

namespace {

std::optional<KT3DModelFile> read(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return KT3DModelFile::read(bytes.data(), bytes.size(), error);
}

// Both x values are negative while y and z have mixed signs, so bounds that started from zero
// would come out wrong. The one face uses indices 0 and 1 of two vertices, and the second frame
// has no groups.
modelgen::Model twoVertexModel() {
    modelgen::Model m;
    m.materials.push_back({"t.png", "b.png", "s.png"});
    modelgen::Vertex a, b;
    a.position[0] = -2;
    a.position[1] = -5;
    a.position[2] = 4;
    b.position[0] = -3;
    b.position[1] = 6;
    b.position[2] = -1;
    m.vertices = {a, b};
    m.animations.push_back({"walk", "idle", 24, {{{0, {0, 1, 1}}}, {}}});
    return m;
}

}  // namespace

TEST(ModelFile, TheExampleParsesToOneOfEach) {
    std::string error;
    auto file = read(exampleFile(), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->materials.size(), 1u);
    EXPECT_EQ(file->materials[0].texture, "c.png");
    EXPECT_EQ(file->materials[0].specularMap, "s.png");
    EXPECT_EQ(file->vertexCount, 1u);
    ASSERT_EQ(file->animations.size(), 1u);
    const auto& a = file->animations[0];
    EXPECT_EQ(a.name, "idle");
    EXPECT_EQ(a.loopTarget, "idle");
    EXPECT_EQ(a.frameRate, 30);
    ASSERT_EQ(a.frames.size(), 1u);
    ASSERT_EQ(a.frames[0].size(), 1u);
    EXPECT_EQ(a.frames[0][0].material, 0u);
    EXPECT_EQ(a.frames[0][0].faces, (std::vector<uint32_t>{0, 0, 0}));

    // The pointer and the size come from two separate calls; both temporaries live until the end
    // of this statement and hold equal bytes.
    auto data = KT3DModelData::modelDataWithBytesAndFilename(exampleFile().data(), exampleFile().size(),
                                                             "models/a/hero.mdl");
    EXPECT_EQ(data->materials().size(), 1u);
    auto idle = data->animationNamed("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->frameCount(), 1.f);
    ASSERT_EQ(idle->groupsAtFrame(0).size(), 1u);
    EXPECT_EQ(idle->groupsAtFrame(0)[0]->numberOfFaces(), 1u);
    // Compares pointers: the group shares the model's material object and does not hold a copy.
    EXPECT_EQ(idle->groupsAtFrame(0)[0]->material(), data->materials()[0]);
    // With a single vertex the box shrinks to that point.
    EXPECT_EQ(data->bounds3D().min, (std::array<float, 3>{1, 2, 3}));
    // The texture name replaces the last part of the model's path, so the two files sit in one
    // folder.
    EXPECT_EQ(KT3DModelData::materialPath("models/a/hero.mdl", "c.png"), "models/a/c.png");
}

TEST(ModelFile, BoundsSectionsAndRepeatedAnimations) {
    auto m = twoVertexModel();
    m.animations.push_back({"walk", "walk", 12, {{}, {}, {}}});  // replaces the first "walk"
    m.animations.push_back({"idle", "idle", 30, {{}}});           // a frame of no groups
    auto bytes = modelgen::write(m);
    auto data = KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "x/m.mdl");
    const auto& box = data->bounds3D();
    // Each axis is taken on its own: x from -2 and -3, y from -5 and 6, z from 4 and -1, so this
    // corner is no vertex of the model.
    EXPECT_EQ(box.min, (std::array<float, 3>{-3, -5, -1}));
    EXPECT_EQ(box.max, (std::array<float, 3>{-2, 6, 4}));  // x: all negative, the largest of them
    EXPECT_EQ(box.corners[0], (std::array<float, 3>{-3, -5, -1}));
    // In the corner index the bit worth 4 picks the larger y, and the two lower bits pick x and z.
    // Corner 3 therefore has the larger x and z with the smaller y, and corner 4 the reverse.
    EXPECT_EQ(box.corners[3], (std::array<float, 3>{-2, -5, 4}));
    EXPECT_EQ(box.corners[4], (std::array<float, 3>{-3, 6, -1}));
    EXPECT_EQ(box.corners[7], (std::array<float, 3>{-2, 6, 4}));
    auto walk = data->animationNamed("walk");
    ASSERT_NE(walk, nullptr);
    // Rate and frame count both come from the later "walk", 12 with 3 frames in place of 24 with
    // 2.
    EXPECT_EQ(walk->frameRate(), 12.f);
    EXPECT_EQ(walk->frameCount(), 3.f);
    // A repeated name keeps its first place and is listed once.
    EXPECT_EQ(data->animationOrder(), (std::vector<std::string>{"walk", "idle"}));
    EXPECT_TRUE(data->animationNamed("idle")->groupsAtFrame(0).empty());

    // An unknown tag is skipped; an empty file is an empty model.
    std::vector<uint8_t> tagged;
    put(tagged, "x|");
    auto example = exampleFile();
    tagged.insert(tagged.end(), example.begin(), example.end());
    EXPECT_TRUE(read(tagged));
    // Zero bytes are a valid file, which is why the result is present and only its content is
    // missing.
    auto empty = read({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasVertices);

    // The box transformed by a matrix: corners moved, min and max over them.
    sg::Mat4 shift = sg::Mat4::translation(10, 0, 0);
    // Only x moves: -3 + 10 = 7 and -2 + 10 = 8.
    auto moved = data->transformBounds(shift);
    EXPECT_EQ(moved.min, (std::array<float, 3>{7, -5, -1}));
    EXPECT_EQ(moved.max, (std::array<float, 3>{8, 6, 4}));
}

TEST(ModelFile, MalformedFilesAreRefusedAndGiveEmptyModels) {
    using D = modelgen::Defect;
    struct Case {
        D defect;
        const char* reason;
    };
    // Each reason is a part of the expected message, so a file refused for some other cause fails
    // its case. The index defects sit just past the end: material 1 where there is only material
    // 0, and face index 2 where the two vertices are 0 and 1.
    const Case cases[] = {
        {D::NegativeVertexCount, "negative vertex count"},   {D::VertexCountTooLarge, "vertex count larger"},
        {D::SecondVertexSection, "second vertex section"},   {D::MaterialOutOfRange, "material index 1"},
        {D::FaceIndexOutOfRange, "face index 2 past the 2"}, {D::NegativeFaceCount, "negative face count"},
        {D::FacesCutShort, "face count larger"},             {D::NegativeFrameCount, "negative frame count"},
        {D::FrameCountTooLarge, "frame count larger"},       {D::GroupCountTooLarge, "group count larger"},
    };
    auto m = twoVertexModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto bytes = modelgen::write(m, c.defect);
        std::string error;
        EXPECT_FALSE(read(bytes, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        std::vector<std::string> lines;
        // The sink refers to a local vector, so it is removed right after the build and before any
        // assertion that could leave the function.
        setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
        auto data = KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "bad/m.mdl");
        setLogSink(nullptr);
        EXPECT_TRUE(data->materials().empty());
        EXPECT_TRUE(data->modelAnimations().empty());
        // No GL context exists in this test, and a refused file must leave both buffer names at 0.
        EXPECT_EQ(data->vaoBuffer(), 0u);
        EXPECT_EQ(data->vertexBuffer(), 0u);
        // A refused file is reported once. Stopping here on failure also keeps lines[0] below from
        // reading an empty vector.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("bad/m.mdl"), std::string::npos);
    }
    // The same model without a defect is accepted, which ties the refusals above to the defects
    // alone.
    EXPECT_TRUE(read(modelgen::write(m)));
}

// Tries each prefix from no bytes up to one short of the whole. A prefix may be accepted, as the
// empty one is, but then it must not hold more than the whole file does.
TEST(ModelFile, AFileCutAtAnyByteIsSmallerOrRefused) {
    auto whole = exampleFile();
    auto full = read(whole);
    ASSERT_TRUE(full);
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so a read past them is caught.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        auto part = read(cut);
        if (!part) continue;
        EXPECT_LE(part->materials.size(), 1u);
        EXPECT_LE(part->vertexCount, 1u);
        // The full file has one face, so three indices are the upper limit for a group in any
        // prefix.
        for (auto& a : part->animations)
            for (auto& f : a.frames)
                for (auto& g : f) EXPECT_LE(g.faces.size(), 3u);
    }
}

TEST(ModelFile, NumbersReadLeniently) {
    struct Case {
        const char* count;
        int64_t rate;
    };
    // Leading blanks and a plus sign are skipped, reading stops at the first character that is not
    // a digit, no digits give 0, and a value too large for 64 bits stops at the largest one.
    for (Case c : {Case{" 30", 30}, Case{"+30x", 30}, Case{"x", 0}, Case{"-7", -7},
                   Case{"99999999999999999999999", std::numeric_limits<int64_t>::max()}}) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> v;
        // The frame count of 0 lets the file end right after the number under test.
        put(v, std::string("a|run|run|") + c.count + "|0|");
        auto file = read(v);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->animations[0].frameRate, c.rate);
    }
}

// ---- cache --------------------------------------------------------------------------------

TEST(ModelKey, IsThePathBelowTheGraphicsFolder) {
    struct Case {
        const char* model;
        const char* graphics;
        const char* key;
    };
    for (Case c : {Case{"http://h/g/models/a/hero.mdl", "http://h/g/", "models/a/hero.mdl"},
                   Case{"http://h/g/models/a/hero.mdl", "http://h/g", "models/a/hero.mdl"},
                   Case{"http://h/other/m.mdl", "http://h/g/", "other/m.mdl"},
                   Case{"http://h/g/m.mdl", "", "g/m.mdl"}}) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(KT3DModelDataCache::modelKey(c.model, c.graphics), c.key);
    }
}

TEST_F(Files, TheCacheLoadsAModelOnceAndAnswersCachedKeysAtOnce) {
    write("models/a/hero.mdl", exampleFile());
    auto cache = KT3DModelDataCache::modelCache();
    KT3DModelDataPtr first, second, third;
    // The loop does not run between these two calls, so the second arrives before the model is
    // cached.
    cache->loadModelWithCompletion("http://assets.test/graphics/models/a/hero.mdl", [&](auto& d) { first = d; });
    cache->loadModelWithCompletion("http://assets.test/graphics/models/a/hero.mdl", [&](auto& d) { second = d; });
    // A model that still has to be fetched is not delivered inside the call.
    EXPECT_EQ(first, nullptr);
    loop->runUntilIdle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);  // both early requests share one object
    // Both requests reached the provider; the model was parsed once (three textures).
    EXPECT_EQ(provider->fetchCount(), 2 + 3);
    EXPECT_NE(first->animationNamed("idle"), nullptr);
    cache->loadModelWithCompletion("http://assets.test/graphics/models/a/hero.mdl", [&](auto& d) { third = d; });
    // The loop has not run since the request, so the callback was called inside it.
    EXPECT_EQ(third, first);  // before returning
    EXPECT_EQ(provider->fetchCount(), 2 + 3);
}

TEST_F(Files, AFailedFetchIsCachedAsAnEmptyModel) {
    auto cache = KT3DModelDataCache::modelCache();
    KT3DModelDataPtr got;
    // No such file has been written yet, and the callback still receives a model, an empty one,
    // not null.
    cache->loadModelWithCompletion("http://assets.test/graphics/missing.mdl", [&](auto& d) { got = d; });
    loop->runUntilIdle();
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->modelAnimations().empty());
    // The file is now there, so a second fetch would bring a model with animations and the
    // comparison below would fail.
    write("missing.mdl", exampleFile());
    KT3DModelDataPtr again;
    cache->loadModelWithCompletion("http://assets.test/graphics/missing.mdl", [&](auto& d) { again = d; });
    EXPECT_EQ(again, got);  // not fetched again while cached
}

TEST_F(Files, MaterialsLoadTheirTexturesBesideTheModel) {
    gfx::Image white;
    white.width = white.height = 2;
    // 2 x 2 pixels of 4 bytes each, all 255, give opaque white.
    white.pixels.assign(16, 255);
    gfx::Image grey;
    grey.width = grey.height = 2;
    grey.format = gfx::PixelFormat::A8;
    // A8 holds one byte per pixel, so the same size needs 4 bytes.
    grey.pixels.assign(4, 7);
    auto m = twoVertexModel();
    // The name ending in ".index" is looked up below with its ending intact, so the cache key must
    // keep it.
    m.materials[0] = {"t.png", "b.png", "s.png.index"};
    write("models/t.png", gfx::encodePng(white));
    write("models/b.png", gfx::encodePng(white));
    write("models/s.png.index", gfx::encodePng(grey));
    auto bytes = modelgen::write(m);
    auto data = KT3DModelData::modelDataWithBytesAndFilename(bytes.data(), bytes.size(), "models/m.mdl");
    auto material = data->materials()[0];
    // Building the data only starts the texture loads; they finish when the loop runs.
    EXPECT_FALSE(material->loaded());
    loop->runUntilIdle();
    EXPECT_TRUE(material->loaded());
    // Asked for below the graphics folder, beside the model.
    EXPECT_NE(sg::TextureCache::shared().textureForKey("http://assets.test/graphics/models/s.png.index"), nullptr);
}
