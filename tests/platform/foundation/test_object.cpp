/*
 * Checks the object model on small class trees: run-time class names and kinds, creation in two
 * steps, weak references, operations called by text, and properties read by name. The shape
 * classes serve the first four; their describe functions append to one shared list, so a test that
 * compares that list has to clear it first. The node and record classes put the same style of
 * property declaration over two kinds of storage, each reached through its class's keyedValue.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/Handlers.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Properties.h"

namespace {
std::vector<std::string> calls;
}

// A small hierarchy: ObjShape (abstract) <- ObjBox <- ObjFancyBox.
class ObjShape : public Object {
    XR_OBJECT(ObjShape, Object)
public:
    virtual double area() const = 0;
    // An abstract operation that a subclass is expected to supply.
    virtual std::string serverUrl() const { unrecognized("serverUrl"); }

private:
    void describe() { calls.push_back("ObjShape.describe"); }
};
// Binds the text to ObjShape's own private, non-virtual function. Callers reach it through
// perform, and a subclass function with the same C++ name does not replace it.
XR_HANDLERS(ObjShape, XR_HANDLER("describe", describe));

class ObjBox : public ObjShape {
    XR_OBJECT(ObjBox, ObjShape)
public:
    int width = 0;
    // Taken inside init, so it can be locked later only if a shared pointer already owned the
    // object by then; a constructor would be too early for that.
    std::weak_ptr<ObjBox> selfSeenInInit;
    bool initCalled = false;

    // The form that creation by name runs. initCalled is set here and not in init(int), so it
    // tells whether this step took place.
    bool init() {
        initCalled = true;
        selfSeenInInit = weakSelfAs<ObjBox>();
        return true;
    }
    // A false return turns the whole creation into null: make<ObjBox>(-1) stores the width,
    // returns false, and the caller gets no object.
    bool init(int w) {
        width = w;
        selfSeenInInit = weakSelfAs<ObjBox>();
        return w >= 0;
    }
    double area() const override { return width * width; }

    void resize(int w) { width = w; }
    // Takes plain Values, so the reading as numbers happens here: 2 and the text "40" give 42, and
    // an absent second argument counts as 0.
    Value sum(const Value& a, const Value& b) { return Value(a.longValue() + b.longValue()); }
    int widthPlus(int n) const { return width + n; }
    std::string identifierRefreshWall(const std::string& id, const Value& data) {
        return id + "/" + data.stringValue();
    }
    // Hides ObjShape's function in C++ but has no entry in the handler list below, so
    // perform("describe") on a plain ObjBox does not get here.
    void describe() { calls.push_back("ObjBox.describe"); }
};
// The text on the left is the whole lookup key, colons included, and need not resemble the C++
// name. Typed parameters are filled by converting the Values passed: widthPlus receives the int 3
// from the text "3".
XR_HANDLERS(ObjBox,
            XR_HANDLER("resize:", resize),
            XR_HANDLER("sum:with:", sum),
            XR_HANDLER("widthPlus:", widthPlus),
            XR_HANDLER("identifier:refreshWall:", identifierRefreshWall));

class ObjFancyBox : public ObjBox {
    XR_OBJECT(ObjFancyBox, ObjBox)
public:
    void describeFancy() { calls.push_back("ObjFancyBox.describe"); }
};
// Replacement goes by text: this entry takes over "describe" from ObjShape although the function
// has another name and overrides nothing.
XR_HANDLERS(ObjFancyBox, XR_HANDLER("describe", describeFancy));

// A class made only by name, refusing its init.
class ObjRefuser : public Object {
    XR_OBJECT(ObjRefuser, Object)
public:
    bool init() { return false; }
};

TEST(Object, ClassNamesAndKinds) {
    auto box = make<ObjFancyBox>();
    ASSERT_TRUE(box);
    EXPECT_STREQ(box->className(), "ObjFancyBox");
    ObjectPtr asObject = box;
    EXPECT_STREQ(asObject->className(), "ObjFancyBox");

    struct Case {
        const char* cls;
        const char* ancestor;
        bool kind;
    };
    // Kind runs from a class up to its ancestors, not down to its subclasses, and a name that
    // belongs to no class is of no kind, not even Object.
    for (const Case& c : {Case{"ObjFancyBox", "ObjBox", true}, Case{"ObjFancyBox", "ObjShape", true},
                          Case{"ObjFancyBox", "Object", true}, Case{"ObjBox", "ObjFancyBox", false},
                          Case{"ObjShape", "ObjBox", false}, Case{"Nope", "Object", false}}) {
        EXPECT_EQ(ClassRegistry::isKindOf(c.cls, c.ancestor), c.kind) << c.cls << " " << c.ancestor;
    }
    EXPECT_TRUE(box->isKindOf("ObjShape"));
    EXPECT_TRUE(box->isKindOf<ObjBox>());
    EXPECT_FALSE(make<ObjBox>()->isKindOf<ObjFancyBox>());
    EXPECT_EQ(ClassRegistry::baseName("ObjFancyBox"), "ObjBox");
    EXPECT_EQ(ClassRegistry::baseName("ObjShape"), "Object");
    EXPECT_EQ(ClassRegistry::baseName("Object"), "");
}

TEST(Object, CreationByNameIsTwoPhase) {
    auto made = Object::createByName("ObjFancyBox");
    ASSERT_TRUE(made);
    auto box = objectCast<ObjBox>(made);
    ASSERT_TRUE(box);
    // ObjFancyBox has no init of its own, so it was the inherited ObjBox::init() that set this.
    EXPECT_TRUE(box->initCalled);
    // init could already hand out a weak reference to the object.
    EXPECT_EQ(box->selfSeenInInit.lock(), box);

    // Allocation stops before init, which is also why ObjRefuser can be allocated below though it
    // cannot be created.
    auto allocated = objectCast<ObjBox>(Object::allocByName("ObjBox"));
    ASSERT_TRUE(allocated);
    EXPECT_FALSE(allocated->initCalled);

    EXPECT_EQ(Object::createByName("ObjShape"), nullptr);    // abstract
    EXPECT_EQ(Object::createByName("Missing"), nullptr);  // unknown
    EXPECT_EQ(Object::createByName("ObjRefuser"), nullptr);  // init refused
    EXPECT_NE(Object::allocByName("ObjRefuser"), nullptr);

    auto sized = make<ObjBox>(3);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->width, 3);
    EXPECT_EQ(sized->selfSeenInInit.lock(), sized);
    EXPECT_EQ(make<ObjBox>(-1), nullptr);
}

TEST(Object, WeakReferenceThatHasGoneReadsAsAbsent) {
    std::weak_ptr<ObjBox> ref;
    {
        // The only lasting owner: the end of this scope destroys the object, since the temporaries
        // made by the two checks are gone by then.
        auto box = make<ObjBox>(2);
        ref = box;
        EXPECT_TRUE(lockOrNull(ref));
        EXPECT_TRUE(toValue(ref).isObject());
    }
    EXPECT_EQ(lockOrNull(ref), nullptr);
    EXPECT_TRUE(toValue(ref).isAbsent());
}

TEST(Handlers, LookupWalksBaseClassesAndSubclassesReplace) {
    calls.clear();
    auto shapeLike = make<ObjBox>(1);
    auto fancy = make<ObjFancyBox>();
    EXPECT_TRUE(fancy->respondsTo("resize:"));        // from ObjBox
    EXPECT_TRUE(fancy->respondsTo("describe"));       // own, replacing ObjShape's
    EXPECT_FALSE(fancy->respondsTo("resize"));        // texts match exactly
    EXPECT_FALSE(fancy->respondsTo("missing:"));
    EXPECT_TRUE(Object::instancesRespondTo(ObjBox::staticClassInfo(), "sum:with:"));

    shapeLike->perform("describe");   // ObjBox does not declare "describe": ObjShape's runs
    fancy->perform("describe");
    EXPECT_EQ(calls, (std::vector<std::string>{"ObjShape.describe", "ObjFancyBox.describe"}));

    fancy->perform("resize:", 7);
    EXPECT_EQ(fancy->width, 7);
    EXPECT_EQ(fancy->perform("sum:with:", 2, "40").longValue(), 42);
    // The width is 7 from the resize above, so 7 + 3 gives 10.
    EXPECT_EQ(fancy->perform("widthPlus:", Value("3")).intValue(), 10);
    EXPECT_EQ(fancy->perform("identifier:refreshWall:", "wall", 5).asText(), "wall/5");
    // Missing arguments arrive absent; surplus ones are ignored.
    EXPECT_EQ(fancy->perform("sum:with:", 5).longValue(), 5);
    // resize returns nothing, which perform reports as an absent Value; the first argument, 1,
    // becomes the width.
    EXPECT_EQ(fancy->perform("resize:", 1, 2, 3).kind(), Value::Kind::Absent);
    EXPECT_EQ(fancy->width, 1);
}

TEST(Handlers, UnknownHandlerAndAbstractOperationThrow) {
    auto box = make<ObjBox>(1);
    try {
        box->perform("missing:", 1);
        FAIL() << "expected UnrecognizedOperation";
    } catch (const UnrecognizedOperation& e) {
        EXPECT_EQ(e.className(), "ObjBox");
        EXPECT_EQ(e.operation(), "missing:");
    }
    try {
        (void)box->serverUrl();
        FAIL() << "expected UnrecognizedOperation";
    } catch (const UnrecognizedOperation& e) {
        EXPECT_EQ(e.operation(), "serverUrl");
        // The throwing body belongs to ObjShape, yet the message has to name the object's actual
        // class.
        EXPECT_NE(std::string(e.what()).find("ObjBox"), std::string::npos);
    }
}

// ---- properties by name ---------------------------------------------------

// Storage as a custom clip keeps it: children under instance names,
// looked up afresh on every read.
class ObjNode : public Object {
    XR_OBJECT(ObjNode, Object)
public:
    // The transparent std::less<> lets keyedValue search with a string_view without first building
    // a std::string.
    std::map<std::string, ObjectPtr, std::less<>> children;
    Value keyedValue(std::string_view key) const {
        auto it = children.find(key);
        return it == children.end() ? Value() : Value(it->second);
    }
};

class ObjWallClip : public ObjNode {
    XR_OBJECT(ObjWallClip, ObjNode)
public:
    // The property name doubles as the child's key, and the declared type filters what is found:
    // an ObjNode stored as "title" is no ObjWallClip, so title() gives null.
    XR_PROPERTY(std::shared_ptr<ObjNode>, wall_holder)
    XR_PROPERTY(std::shared_ptr<ObjWallClip>, title)
};

class ObjWideWallClip : public ObjWallClip {
    XR_OBJECT(ObjWideWallClip, ObjWallClip)
public:
    XR_PROPERTY(std::shared_ptr<ObjNode>, extra)
};

// Storage as a dictionary-backed record keeps it.
class ObjRecord : public Object {
    XR_OBJECT(ObjRecord, Object)
public:
    Value dict = Value::dictionary();
    Value keyedValue(std::string_view key) const { return dict.objectForKey(key); }
    // Generated setters and writes by property name both end up in this dictionary, so a change
    // made directly to it shows in the next typed read.
    void setKeyedValue(std::string_view key, const Value& v) { dict.setObjectForKey(Value(key), v); }
};

class ObjUnit : public ObjRecord {
    XR_OBJECT(ObjUnit, ObjRecord)
public:
    // The RW form also names a setter; plain XR_PROPERTY has none, so raw cannot be written by
    // name. The KEY form separates the key from the accessor, needed here because default is a C++
    // keyword.
    XR_PROPERTY_RW(bool, is_lieutenant, setIs_lieutenant)
    XR_PROPERTY_RW(int, level, setLevel)
    XR_PROPERTY_RW(std::string, name, setName)
    XR_PROPERTY_KEY(int, defaultSlot, setDefaultSlot, "default")
    XR_PROPERTY(Value, raw)
};

TEST(Properties, ClipChildrenByInstanceName) {
    auto clip = make<ObjWideWallClip>();
    EXPECT_EQ(clip->wall_holder(), nullptr);
    auto holder = make<ObjNode>();
    clip->children["wall_holder"] = holder;
    EXPECT_EQ(clip->wall_holder(), holder);
    // Replaced under the same name: seen at once.
    auto other = make<ObjNode>();
    clip->children["wall_holder"] = other;
    EXPECT_EQ(clip->wall_holder(), other);
    // A child of the wrong class reads as none.
    clip->children["title"] = make<ObjNode>();
    EXPECT_EQ(clip->title(), nullptr);

    EXPECT_EQ(clip->valueForProperty("wall_holder").asObject(), other);
    EXPECT_TRUE(clip->hasProperty("wall_holder"));   // inherited
    EXPECT_TRUE(clip->hasProperty("extra"));
    EXPECT_FALSE(clip->setValueForProperty("wall_holder", Value(ObjectPtr(holder))));  // read-only
    // Only what a class itself declares.
    EXPECT_TRUE(ObjWallClip::staticClassInfo().declaresProperty("title"));
    // hasProperty looks through the base classes and declaresProperty does not, so an inherited
    // name counts for the first alone.
    EXPECT_FALSE(ObjWideWallClip::staticClassInfo().declaresProperty("title"));
    EXPECT_FALSE(ObjNode::staticClassInfo().declaresProperty("wall_holder"));
}

TEST(Properties, RecordFieldsReadAndWriteTheirKeys) {
    auto unit = make<ObjUnit>();
    unit->setIs_lieutenant(true);
    unit->setLevel(4);
    unit->setName("Ana");
    unit->setDefaultSlot(2);
    EXPECT_EQ(unit->dict["is_lieutenant"], Value(true));
    EXPECT_EQ(unit->dict["level"].intValue(), 4);
    EXPECT_EQ(unit->dict["name"].asText(), "Ana");
    EXPECT_EQ(unit->dict["default"].intValue(), 2);

    // Lenient reads of what the server sent.
    unit->dict.setObjectForKey(Value("level"), Value("12"));
    unit->dict.setObjectForKey(Value("is_lieutenant"), Value("1"));
    EXPECT_EQ(unit->level(), 12);
    EXPECT_TRUE(unit->is_lieutenant());
    unit->dict.setObjectForKey(Value("level"), Value());
    // The earlier 12 must not linger: an absent value reads as zero through an int property.
    EXPECT_EQ(unit->level(), 0);
    EXPECT_TRUE(unit->raw().isAbsent());

    // By name, through the same declarations.
    EXPECT_TRUE(unit->setValueForProperty("level", Value(9)));
    EXPECT_EQ(unit->level(), 9);
    EXPECT_TRUE(unit->setValueForProperty("default", Value(5)));
    EXPECT_EQ(unit->defaultSlot(), 5);
    EXPECT_FALSE(unit->setValueForProperty("raw", Value(1)));
    EXPECT_FALSE(unit->setValueForProperty("missing", Value(1)));
    EXPECT_TRUE(unit->valueForProperty("missing").isAbsent());
    // The five are is_lieutenant, level, name, default and raw; a read-only property counts too.
    EXPECT_EQ(ObjUnit::staticClassInfo().properties.size(), 5u);
}
