#pragma once
// A layout library in memory: symbol definitions with their child
// placements, the timelines of the symbols, the frame rate, sprite-sheet
// atlases and the optional string table; and the process-wide cache that
// loads libraries once per file and answers every request on the main run
// loop.
//
// Answers of a load are one dictionary:
//   {"library": KTLibrary, "params": params}               loaded
//   {"params": params, "error": "why"}                       failed (no "library")
// A failed load answers every waiting request, is dropped, and the next
// request for the file tries again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/display/library/KTFrames.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

enum class KTAssetType : int {
    MovieClip = 0,
    Bitmap = 1,
    Text = 2,
    Button = 3,
    CustomClass = 4,
    CustomButton = 5,
    ParticleSystem = 6,
    SpriteMap = 7,
    Model3D = 8,
    None = 9,
};

// One child placement inside a symbol.
class KTLibraryLink {
public:
    bool isMask = false;
    std::optional<std::string> linkageName;
    std::optional<std::string> instanceName;
    float transformationX = 0, transformationY = 0;
    int zValue = 1;
    std::optional<std::string> maskedBy;
    int buttonState = 0;   // 1 up, 2 over, 3 down

    static KTLibraryLink linkWithDict(const Value& attrs);
    static KTLibraryLink linkWithAttributes(const XmlAttributes& attrs);
};

// One symbol: its attributes as text and, for linking types, its links.
class KTLibraryDefinition {
public:
    static std::shared_ptr<KTLibraryDefinition> definitionWithProperties(const Value& properties);
    // A clip definition of a holder of that size and position.
    static std::shared_ptr<KTLibraryDefinition> definitionForHolderWithSizeAndPosition(sg::Size size,
                                                                                      sg::Point position);

    const Value& properties() const { return properties_; }
    // Text of an attribute, empty when absent.
    std::string property(std::string_view key) const;
    bool hasProperty(std::string_view key) const;
    float floatProperty(std::string_view key, float fallback = 0) const;

    const std::optional<std::vector<KTLibraryLink>>& links() const { return links_; }
    void addLink(KTLibraryLink link);

    std::string getLinkName() const { return property("linkname"); }
    std::string getClassName() const { return property("classname"); }
    KTAssetType getType() const { return type_; }
    bool isLinkingType() const;
    bool isMovieclipInitType() const;
    bool canInstantiate() const;
    bool canScrollX() const;
    bool canScrollY() const;
    sg::Rect getScrollRect() const;
    bool isHolder() const;
    sg::Size getHolderSize() const;
    sg::Point getHolderPosition() const;

    static KTAssetType typeForProperties(const Value& properties);

private:
    Value properties_;
    KTAssetType type_ = KTAssetType::None;
    std::optional<std::vector<KTLibraryLink>> links_;
};
using KTLibraryDefinitionPtr = std::shared_ptr<KTLibraryDefinition>;

// One layer of a timeline. A keyframe layer fills keyframes, the action
// layer actions, the label layer labels.
struct KTTimelineLayer {
    std::string name;
    std::map<int, KTKeyframePtr> keyframes;
    std::map<int, std::vector<KTActionFramePtr>> actions;
    std::map<std::string, KTFrameLabelPtr> labels;
};
using KTTimelineLayerPtr = std::shared_ptr<KTTimelineLayer>;

struct KTTimeline {
    std::string linkname;
    std::string frameCount;    // as written
    std::vector<KTTimelineLayerPtr> parts;   // keyframe layers in document order
    KTTimelineLayerPtr actionscript;
    KTTimelineLayerPtr labels;
    int frameCountValue() const;
    // The first keyframe layer of that name, or null.
    const KTTimelineLayer* partNamed(std::string_view name) const;
};
using KTTimelinePtr = std::shared_ptr<KTTimeline>;

class KTLibrary : public Object {
    XR_OBJECT(KTLibrary, Object)
public:
    KTLibrary() = default;
    static std::shared_ptr<KTLibrary> libraryWithFilename(const std::string& filename);

    // ---- loading (main thread) -----------------------------------------
    // Loads the library of a file URL text and later calls the callback's
    // handler, on the main run loop, with the answer dictionary (see top).
    static void loadLibraryAndTargetAndSelectorAndParams(const std::string& url, std::weak_ptr<Object> target,
                                                         const std::string& selector, const Value& params);
    static void loadLibrary(const std::string& url, Callback callback, const Value& params = Value());

    // Parses a document into this library on the calling thread. False with
    // a clear error for unreadable XML or a document without "Library" or
    // "Animations"; the library is then incomplete.
    bool parseXML(std::string_view data, Error* error = nullptr);
    // True once the document's "FLA" has ended with both tables present.
    bool isComplete() const { return complete_; }

    // ---- process-wide flags and hooks ----------------------------------
    static bool useTallAssets();
    static void setUseTallAssets(bool on);
    static bool useTabletAssets();
    static void setUseTabletAssets(bool on);
    // The graphics folder URL text of the game server (empty until known).
    static std::string graphicsURLText();
    // A path relative to the graphics folder as the URL the asset cache is
    // asked for: the graphics URL with the path appended as a component (the
    // path as it is while no graphics URL is known).
    static std::string graphicsURLForPath(std::string_view path);
    static void setGraphicsURLSource(std::function<std::string()> source);
    // Loads sprite-sheet manifests: calls atlasLoaded(atlas or absent) once
    // per manifest on the main run loop. Without a loader manifests are
    // skipped with a log line.
    using ManifestLoader =
        std::function<void(const std::vector<std::string>& urls, std::function<void(const Value& atlas)> atlasLoaded)>;
    static void setManifestLoader(ManifestLoader loader);
    // Seconds a library waits for its manifests before it counts as failed.
    static constexpr double kManifestTimeout = 30.0;

    // ---- lookup ---------------------------------------------------------
    // The definition of a link name, choosing the tablet or tall variant.
    KTLibraryDefinitionPtr definitionForLinkName(std::string_view linkName) const;
    KTTimelinePtr timelineForLinkName(std::string_view linkName) const;
    // All labels of that timeline, or null.
    const std::map<std::string, KTFrameLabelPtr>* frameLabelsForLinkName(std::string_view linkName) const;
    // Every stored link name except base names that have variants (sorted).
    std::vector<std::string> linknames() const;
    std::vector<std::string> getImageFilesForLinkName(std::string_view linkName) const;
    void preDownloadImageFilesForLinkName(std::string_view linkName);
    static void preDownloadFile(const std::string& url);
    std::string stringTableURL() const;
    void updateURL(std::string_view newBase);

    // ---- fields ---------------------------------------------------------
    const std::unordered_map<std::string, KTLibraryDefinitionPtr>* definitions() const {
        return definitions_ ? &*definitions_ : nullptr;
    }
    const std::unordered_map<std::string, KTTimelinePtr>* timelines() const {
        return timelines_ ? &*timelines_ : nullptr;
    }
    const std::vector<std::string>& tallLinkNames() const { return tallLinkNames_; }
    const std::vector<std::string>& tabletLinkNames() const { return tabletLinkNames_; }
    const std::optional<std::vector<std::string>>& manifestFiles() const { return manifestFiles_; }
    const std::vector<Value>& atlases() const { return atlases_; }
    float fps() const { return fps_; }
    float frameInterval() const { return frameInterval_; }
    void setFps(float fps);
    const std::string& urlPath() const { return urlPath_; }
    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename);
    // Dictionary of text to text, or absent.
    const Value& stringTable() const { return stringTable_; }
    void setStringTable(Value table) { stringTable_ = std::move(table); }
    bool hasStringTableFlag() const { return wantsStringTable_; }

    // ---- reader (the XML events) ----------------------------------------
    void startElement(std::string_view name, const Value& attrs);
    void startElement(std::string_view name, const XmlAttributes& attrs);
    void endElement(std::string_view name);

private:
    friend class KTLibraryCache;
    template <class Attrs>
    void start(std::string_view name, const Attrs& attrs);
    void loadStringTable();

    // Reader state.
    int currentFrameIndex_ = 0;
    bool inActionscript_ = false, inLabels_ = false;
    KTLibraryDefinitionPtr currentDefinition_;
    KTTimelinePtr currentAnim_;
    KTTimelineLayerPtr currentPart_;
    std::shared_ptr<KTFrame> currentFrame_;
    KTEaseTable eases_;
    bool flaEnded_ = false;
    bool complete_ = false;
    bool wantsStringTable_ = false;

    std::optional<std::unordered_map<std::string, KTLibraryDefinitionPtr>> definitions_;
    std::vector<std::string> tallLinkNames_, tabletLinkNames_;
    std::optional<std::unordered_map<std::string, KTTimelinePtr>> timelines_;
    std::optional<std::vector<std::string>> manifestFiles_;
    std::vector<Value> atlases_;
    float fps_ = 30, frameInterval_ = 1.0f / 30;
    std::string urlPath_, filename_;
    Value stringTable_;
};
using KTLibraryPtr = std::shared_ptr<KTLibrary>;

class KTLibraryCache : public Object {
    XR_OBJECT(KTLibraryCache, Object)
public:
    static std::shared_ptr<KTLibraryCache> libraryCache();
    // Text after the first "graphics/", or the name itself.
    static std::string normalizeKeyToGraphicsFolder(std::string_view name);

    KTLibraryPtr getLibraryForKey(std::string_view name) const;
    // True when a load of that key was already pending; the request is
    // appended in both cases.
    bool addPendingWithCallback(std::string_view name, Callback callback, const Value& params);
    // Stores the library and answers every pending request of its key.
    void addLibrary(const KTLibraryPtr& library);
    // Answers every pending request of the key as failed and drops them.
    void failLibrary(std::string_view name, const std::string& reason);
    // Calls the completion at once when the library is cached (before
    // returning); otherwise loads it below the graphics folder. A failed
    // load calls the completion with null.
    void loadGraphicsLibraryWithCompletion(const std::string& path,
                                           std::function<void(const KTLibraryPtr&)> completion);
    // Drops libraries that nothing but the cache holds.
    void purgeLibraryCache();
    size_t pendingCount(std::string_view name) const;
    size_t count() const { return libraries_.size(); }
    // For tests: forget every library and pending request.
    void reset();

    // The provider's answer to a library fetch.
    void loadLibraryCallbackForParams(const Value& data, const Value& params);

private:
    struct Request {
        Callback callback;
        Value params;
    };
    void finishParse(const KTLibraryPtr& library, bool ok, const std::string& error);
    void waitForAtlases(const KTLibraryPtr& library);

    std::unordered_map<std::string, KTLibraryPtr> libraries_;
    std::unordered_map<std::string, std::vector<Request>> pending_;
};
