/*
 * Checks records that keep their typed fields as entries of an ordered dictionary, and the
 * collection helpers used beside them. A value goes in through a typed setter, an accessor called
 * by name or a plain keyed write, and is often read back by another route, so the routes must
 * agree on the key. Mutable records take writes at any time; write-protected ones take them only
 * between mutate() and commitChanges(), apart from the filling done while they are being made. The
 * later tests cover numbered duplicate keys, deep copies, shuffling, random numbers and the
 * reading of numbers from stored values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/data/KTItem.h"
#include "platform/foundation/Json.h"

namespace {

// A record that can be written at any time. Rank is spelled with a capital on purpose: its getter
// name differs from its key, which is "rank".
class TestMutableUnit : public KTMutableItem {
    XR_OBJECT(TestMutableUnit, KTMutableItem)

public:
    XR_PROPERTY_RW(Value, item_id, setItem_id)
    XR_PROPERTY_RW(Value, is_lieutenant, setIs_lieutenant)
    XR_PROPERTY_RW(Value, rarity_text, setRarity_text)
    XR_PROPERTY_RW(Value, Rank, setRank)
};

// Adds one field to its parent, so the tests can see that a lookup by name climbs to inherited
// fields but does not go down to a subclass.
class TestMutableHero : public TestMutableUnit {
    XR_OBJECT(TestMutableHero, TestMutableUnit)

public:
    XR_PROPERTY_RW(Value, skin, setSkin)
};

// Declares the first three fields of TestMutableUnit on the write-protected base, so the same
// setters can be tried under the stricter rule.
class TestUnit : public KTItem {
    XR_OBJECT(TestUnit, KTItem)

public:
    XR_PROPERTY_RW(Value, item_id, setItem_id)
    XR_PROPERTY_RW(Value, is_lieutenant, setIs_lieutenant)
    XR_PROPERTY_RW(Value, rarity_text, setRarity_text)
};

// Returns the keys as text in the dictionary's own order, so comparing the result with a list
// checks the order of the entries as well as their presence.
std::vector<std::string> keysOf(const Dictionary& d) {
    std::vector<std::string> out;
    for (const Value& k : d.allKeys()) out.push_back(k.stringValue());
    return out;
}

TEST(RecordTest, AccessorsReadAndWriteTheKeyOfTheirName) {
    auto unit = make<TestMutableUnit>();
    Value id("u-17");
    unit->setItem_id(id);
    unit->setIs_lieutenant(Value(true));
    unit->setRarity_text(Value("epic"));
    // Tests for the same reference, not just equality: the record must hand back the very value it
    // was given.
    EXPECT_TRUE(unit->item_id().sameReference(id));
    EXPECT_EQ(keysOf(*unit), (std::vector<std::string>{"item_id", "is_lieutenant", "rarity_text"}));
    EXPECT_EQ(unit->objectForKey("is_lieutenant"), Value(true));
    // Nothing is converted: a number sent as text stays text.
    unit->setItem_id(Value("12"));
    EXPECT_TRUE(unit->item_id().isText());
    // An absent value removes the key.
    unit->setItem_id(Value());
    EXPECT_TRUE(unit->item_id().isAbsent());
    EXPECT_EQ(keysOf(*unit), (std::vector<std::string>{"is_lieutenant", "rarity_text"}));
    // The key is the accessor's name with its first letter in lower case.
    unit->setRank(Value(3));
    EXPECT_EQ(unit->objectForKey("rank"), Value(3));
    EXPECT_EQ(unit->Rank(), Value(3));
    unit->setRank(Value());
    // The null marker is a value like any other.
    unit->setRarity_text(Value::null());
    EXPECT_TRUE(unit->rarity_text().isNull());
}

// "setItem_id:" loses its "set" and its colon, and the remaining "Item_id" gets a small first
// letter. Only that letter changes, which is why "setURL:" gives "uRL" and not "url".
TEST(RecordTest, FieldKeyIsDerivedFromTheAccessorName) {
    const std::pair<const char*, const char*> cases[] = {
        {"item_id", "item_id"},          {"setItem_id:", "item_id"}, {"setIs_lieutenant:", "is_lieutenant"},
        {"setRarity_text:", "rarity_text"}, {"Name", "name"},       {"setURL:", "uRL"},
    };
    for (const auto& [accessor, key] : cases) EXPECT_EQ(KTRecordBase::fieldKeyForAccessor(accessor), key) << accessor;
}

TEST(RecordTest, AccessorsByNameMatchDeclaredFieldsThroughTheClassChain) {
    auto hero = make<TestMutableHero>();
    // With a value, performAccessor writes and takes the setter's name including the colon;
    // without one it reads and takes the getter's name.
    hero->performAccessor("setIs_lieutenant:", Value(1));
    hero->performAccessor("setSkin:", Value("gold"));
    EXPECT_EQ(hero->objectForKey("is_lieutenant"), Value(1));
    EXPECT_EQ(hero->performAccessor("is_lieutenant"), Value(1));
    EXPECT_EQ(hero->performAccessor("skin"), Value("gold"));
    // Matching ignores case, the key still comes from the accessor's name.
    hero->performAccessor("setRARITY_TEXT:", Value("rare"));
    // The match with rarity_text succeeds, yet the entry is stored as "rARITY_TEXT", a different
    // key from the one the typed accessors use.
    EXPECT_EQ(hero->objectForKey("rARITY_TEXT"), Value("rare"));
    // The same accessor works on the record's own typed members.
    EXPECT_EQ(hero->valueForProperty("skin"), Value("gold"));

    // An undeclared name throws on reading and on writing alike. It does not answer with an absent
    // value, as a declared field without an entry does.
    EXPECT_THROW(hero->performAccessor("level"), UnrecognizedOperation);
    EXPECT_THROW(hero->performAccessor("setLevel:", Value(3)), UnrecognizedOperation);
    // A parent does not answer its subclass's fields.
    auto unit = make<TestMutableUnit>();
    EXPECT_THROW(unit->performAccessor("skin"), UnrecognizedOperation);
}

TEST(RecordTest, ItemIsWriteProtectedOutsideItsWriteWindow) {
    auto item = make<TestUnit>();
    EXPECT_FALSE(item->mutated());
    EXPECT_THROW(item->setObjectForKey(Value("a"), Value(1)), UnrecognizedOperation);
    EXPECT_THROW(item->setItem_id(Value("x")), UnrecognizedOperation);
    // A keyed write through the dictionary value obeys the same rule.
    Value asDict = item->asValue();
    EXPECT_THROW(asDict.setObjectForKey(Value("a"), Value(1)), UnrecognizedOperation);
    // Refused writes must leave no trace, whichever of the three routes they took.
    EXPECT_EQ(item->count(), 0u);

    item->mutate();
    item->setItem_id(Value("x"));
    // asDict was taken before the window opened. The write succeeds through it now because it
    // refers to the record itself and not to a snapshot.
    asDict.setObjectForKey(Value("a"), Value(1));
    EXPECT_TRUE(item->removeObjectForKey(Value("a")));
    item->commitChanges();

    // After the commit, removal is refused as well as writing, including the removal hidden in
    // setting a field to an absent value.
    EXPECT_THROW(item->removeObjectForKey(Value("item_id")), UnrecognizedOperation);
    EXPECT_THROW(item->setItem_id(Value()), UnrecognizedOperation);
    // Clearing a field the record never held is refused all the same.
    EXPECT_THROW(item->setRarity_text(Value()), UnrecognizedOperation);
    EXPECT_EQ(item->item_id(), Value("x"));
}

TEST(RecordTest, FieldWritesKeepOrderAndAbsentWritesRemove) {
    auto unit = make<TestMutableUnit>();
    unit->setItem_id(Value(7));
    unit->setRarity_text(Value()); // never held: nothing happens
    unit->setIs_lieutenant(Value(true));
    unit->setRarity_text(Value("epic"));
    unit->setItem_id(Value(8));     // a replaced field keeps its place
    EXPECT_EQ(keysOf(*unit), (std::vector<std::string>{"item_id", "is_lieutenant", "rarity_text"}));
    // Removing the middle field closes the gap, and the fields around it keep their order.
    unit->setIs_lieutenant(Value());
    EXPECT_EQ(keysOf(*unit), (std::vector<std::string>{"item_id", "rarity_text"}));
    EXPECT_EQ(unit->item_id(), Value(8));
    // Two records' fields are independent of each other.
    auto other = make<TestMutableUnit>();
    other->setItem_id(Value(9));
    EXPECT_EQ(unit->item_id(), Value(8));
    EXPECT_EQ(other->item_id(), Value(9));
}

TEST(RecordTest, RemovingEverythingGoesThroughTheRemovals) {
    auto filled = make<TestMutableUnit>();
    filled->setItem_id(Value("x"));
    // "a" is not a declared field. Clearing the record must take such loose keys along with the
    // declared ones.
    filled->setObjectForKey(Value("a"), Value(1));
    filled->removeAllObjects();
    EXPECT_EQ(filled->count(), 0u);
    EXPECT_TRUE(filled->item_id().isAbsent());

    // An empty record that was never opened has nothing to remove: no refusal.
    auto empty = make<TestUnit>();
    EXPECT_NO_THROW(empty->removeAllObjects());
    EXPECT_NO_THROW(empty->asValue().asDictionary()->removeAllObjects());
    EXPECT_EQ(empty->count(), 0u);

    // With entries, the removals are refused outside the write window and
    // allowed inside it.
    auto item = make<TestUnit>(Value::dictionary({{"item_id", "x"}, {"a", 1}}));
    // The item got its two entries while it was being made, which needs no window. The refused
    // clearing must leave both in place, not stop halfway.
    EXPECT_THROW(item->removeAllObjects(), UnrecognizedOperation);
    EXPECT_EQ(item->count(), 2u);
    item->mutate();
    item->removeAllObjects();
    item->commitChanges();
    EXPECT_EQ(item->count(), 0u);
}

TEST(RecordTest, ItemMadeFromAFilledMutableRecordHasItsOwnEntries) {
    auto filled = make<TestMutableUnit>();
    filled->setItem_id(Value(7));
    filled->setRarity_text(Value("common"));
    // The cast hands the record over as a plain dictionary. The item takes the entries in order
    // into storage of its own, so the later change to the source does not reach it.
    auto item = make<TestUnit>(static_cast<const Dictionary&>(*filled));
    ASSERT_TRUE(item);
    // Filling an item while it is made does not leave its write window open.
    EXPECT_FALSE(item->mutated());
    EXPECT_EQ(item->item_id(), Value(7));
    EXPECT_EQ(keysOf(*item), (std::vector<std::string>{"item_id", "rarity_text"}));
    filled->setItem_id(Value(8));
    EXPECT_EQ(item->item_id(), Value(7));

    const Value keys[] = {Value("a"), Value("b")};
    const Value objects[] = {Value(1), Value(2)};
    auto pairs = make<TestUnit>();
    // Objects come before keys in the argument list, and 2 is the length of both arrays. This
    // fills the item without mutate(), but an ordinary write right after it is refused.
    pairs->initWithObjectsForKeysCount(objects, keys, 2);
    EXPECT_EQ(keysOf(*pairs), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(pairs->setObjectForKey(Value("c"), Value(3)), UnrecognizedOperation);
}

TEST(RecordTest, RecordIsItsOwnIdentity) {
    auto a = make<TestMutableUnit>();
    auto b = make<TestMutableUnit>();
    a->setItem_id(Value(1));
    b->setItem_id(Value(1));
    // Even mutableCopy() returns the record itself, so a caller who needs independent entries must
    // build a new record or use a deep copy.
    EXPECT_EQ(a->copy().get(), a.get());
    EXPECT_EQ(a->mutableCopy().get(), a.get());
    EXPECT_TRUE(a->isEqual(a->asValue()));
    // The two records hold equal entries and still differ. Equality and hash follow the object, so
    // changing a field does not change what a record is equal to.
    EXPECT_FALSE(a->isEqual(b->asValue()));
    EXPECT_NE(a->hash(), b->hash());
    // Copying the dictionary value gives the same record, which shares later changes.
    Value copied = a->asValue().copy();
    EXPECT_TRUE(copied.sameReference(a->asValue()));
    a->setItem_id(Value(2));
    EXPECT_EQ(copied["item_id"], Value(2));
}

TEST(RecordTest, RecordIsAcceptedWhereADictionaryIsExpected) {
    auto unit = make<TestMutableUnit>();
    unit->setItem_id(Value("u1"));
    unit->setIs_lieutenant(Value(true));
    Value reply = Value::dictionary({{"unit", unit->asValue()}});
    EXPECT_EQ(reply["unit"]["item_id"], Value("u1"));
    EXPECT_EQ(reply["unit"].count(), 2u);
    // The record is written out like any nested dictionary, with its keys in the order they were
    // set.
    EXPECT_EQ(toJson(reply), R"({"unit":{"item_id":"u1","is_lieutenant":true}})");
    std::vector<std::string> seen;
    // Returning true lets the walk go on; both keys must be seen, in the order they were set.
    unit->forEach([&](const Value& k, const Value&) {
        seen.push_back(k.stringValue());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"item_id", "is_lieutenant"}));
}

TEST(RecordTest, ReadingFromAServerDictionary) {
    Value server = Value::dictionary({{"id", Value("12")},
                                      {"hero_id", Value(" -7abc")},
                                      {"null_one", Value::null()},
                                      {"list", Value::array({Value(1)})},
                                      {"real", Value(2.5)}});
    // The map goes from the name asked for to the key in the reply: asking for "item_id" reads
    // "hero_id". A name without an entry, such as "id", is looked up unchanged, and an absent map
    // renames nothing.
    Value renames = Value::dictionary({{"item_id", Value("hero_id")}});
    // Translations rename the key for this reply only.
    EXPECT_EQ(KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(server, "item_id", renames), Value(" -7abc"));
    EXPECT_EQ(KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(server, "id", renames), Value("12"));
    EXPECT_EQ(KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(server, "id", Value()), Value("12"));
    EXPECT_TRUE(KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(Value(), "id", Value()).isAbsent());

    // Text is read as a leading integer: " -7abc" skips the space, takes -7 and stops at the
    // letter, giving a 64-bit number. The null marker becomes a 32-bit zero, a real number passes
    // through unchanged, and a missing key or a list gives an absent value.
    struct Case {
        const char* key;
        Value expected;
    } cases[] = {
        {"id", Value::integer64(12)},  {"item_id", Value::integer64(-7)}, {"null_one", Value::integer32(0)},
        {"missing", Value()},          {"list", Value()},                {"real", Value(2.5)},
    };
    for (const auto& c : cases) {
        Value got = KTMutableItem::getNumberFromDictionaryFromKeyWithTranslations(server, c.key, renames);
        // The kind is compared separately, so the width of the integer is pinned too and not just
        // its numeric value.
        EXPECT_EQ(got.kind(), c.expected.kind()) << c.key;
        EXPECT_EQ(got, c.expected) << c.key;
    }
    EXPECT_TRUE(KTMutableItem::getNumberFromDictionaryFromKeyWithTranslations(server, "null_one", Value()).is32Bit());
}

TEST(RecordTest, PopulateGivesANewEmptyRecordOfTheClass) {
    // The reply's "skin" entry is not taken over: the count below is zero, so a caller has to fill
    // in the fields afterwards.
    auto a = KTMutableItem::populateForServerWithTranslations<TestMutableHero>(Value::dictionary({{"skin", Value(1)}}), Value());
    auto b = KTMutableItem::populateForTestFactory<TestMutableHero>(3);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->count(), 0u);
    EXPECT_STREQ(a->className(), "TestMutableHero");
    // Creating by class name returns a general object. Casting to the base class is enough here,
    // because the field is then written through its accessor's name.
    auto byName = objectCast<KTMutableItem>(Object::createByName("TestMutableHero"));
    ASSERT_TRUE(byName);
    byName->performAccessor("setSkin:", Value("red"));
    EXPECT_EQ(byName->objectForKey("skin"), Value("red"));
}

TEST(DuplicateKeysTest, RepeatedKeysAreNumberedFromZero) {
    OrderedDictionary d;
    // Each call takes the lowest free number for its key, so three calls give A:0, A:1 and A:2.
    // "B" counts separately and starts at zero again.
    for (int i = 0; i < 3; ++i) KTDuplicateKeys::setValueForDuplicateKey(d, Value(i), "A");
    KTDuplicateKeys::setValueForDuplicateKey(d, Value("b"), "B");
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"A:0", "A:1", "A:2", "B:0"}));
    EXPECT_EQ(d.objectForKey(std::string_view("A:2")), Value(2));
    // An absent value removes only the bare key.
    KTDuplicateKeys::setValueForDuplicateKey(d, Value(), "A");
    EXPECT_EQ(d.count(), 4u);
    d.setObjectForKey(Value("A"), Value(9));
    KTDuplicateKeys::setValueForDuplicateKey(d, Value(), "A");
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"A:0", "A:1", "A:2", "B:0"}));
    // A gap is filled first.
    d.removeObjectForKey(Value("A:1"));
    // With A:0 and A:2 still present, the first free number is 1, so the value goes to A:1 and not
    // to A:3.
    KTDuplicateKeys::setValueForDuplicateKey(d, Value(5), "A");
    EXPECT_EQ(d.objectForKey(std::string_view("A:1")), Value(5));

    // Everything from the first colon on is dropped, so "A:b:3" gives "A" and not "A:b". A key
    // that contains a colon of its own therefore cannot be recovered.
    const std::pair<const char*, const char*> originals[] = {{"A:2", "A"}, {"A", "A"}, {"A:b:3", "A"}, {":1", ""}};
    for (const auto& [stored, original] : originals)
        EXPECT_EQ(KTDuplicateKeys::duplicateKeyGetOriginalKey(stored), original) << stored;
}

TEST(CollectionExtrasTest, DeepCopyMakesNewContainersAndSharesLeaves) {
    auto record = make<TestMutableUnit>();
    record->setItem_id(Value("r"));
    Value text("shared text");
    Value inner = Value::dictionary({{"name", text}});
    Value source = Value::dictionary({{"list", Value::array({inner, Value::array({Value(1)})})},
                                      {"record", record->asValue()},
                                      {"name", text}});
    auto copy = KTCollectionExtras::deepCopyDictFromDict(*source.asDictionary());
    Value c(copy);
    EXPECT_EQ(c["list"], source["list"]);
    EXPECT_EQ(c["name"], source["name"]);
    // A record is equal only to itself, so the copy of one compares by its entries.
    EXPECT_EQ(c["record"], Value::dictionary({{"item_id", "r"}}));
    // Containers must be new at every depth: the list, the dictionary inside it and the list
    // inside that. Equality alone would not show this, since shared containers are equal too.
    EXPECT_FALSE(c["list"].sameReference(source["list"]));
    EXPECT_FALSE(c["list"][0].sameReference(inner));
    EXPECT_FALSE(c["list"][1].sameReference(source["list"][1]));
    EXPECT_TRUE(c["name"].sameReference(text));
    EXPECT_TRUE(c["list"][0]["name"].sameReference(text));
    // A record becomes a plain dictionary of its own.
    EXPECT_FALSE(c["record"].asDictionary()->copiesAsSelf());
    // Writes deep inside the copy, then checks the source: a nested dictionary shared by mistake
    // would show the change there.
    c["list"][0].setObjectForKey(Value("name"), Value("changed"));
    EXPECT_EQ(inner["name"], Value("shared text"));

    // An empty source gives an empty array that can be used at once, not a null pointer.
    EXPECT_EQ(KTCollectionExtras::deepCopyArrayFromArray(ValueArray())->count(), 0u);
}

TEST(CollectionExtrasTest, ShuffleKeepsTheElements) {
    ValueArray empty;
    // Zero and one element are the edge cases, where there is nothing to swap and the array must
    // come back as it was.
    KTCollectionExtras::shuffle(empty);
    EXPECT_TRUE(empty.empty());
    ValueArray one({Value(1)});
    KTCollectionExtras::shuffle(one);
    EXPECT_EQ(one.at(0), Value(1));

    ValueArray many;
    for (int i = 0; i < 50; ++i) many.append(Value(i));
    ::srandom(7);
    KTCollectionExtras::shuffle(many);
    std::vector<int64_t> got;
    for (const Value& v : many) got.push_back(v.asInteger());
    // The sorted copy must read 0 to 49 exactly, which rules out a lost or doubled element. The
    // unsorted result is kept for the last check.
    std::vector<int64_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
    // A shuffle that did nothing would pass the check above, so the order itself must have
    // changed.
    EXPECT_FALSE(std::is_sorted(got.begin(), got.end()));
}

TEST(CollectionExtrasTest, RandomBelowCoversItsRange) {
    // No number lies below zero, so a bound of 0 has no proper answer; it gives 0 and callers must
    // not use that as an index into an empty array.
    EXPECT_EQ(KTCollectionExtras::random_below(0), 0u);
    EXPECT_EQ(KTCollectionExtras::random_below(1), 0u);
    std::set<unsigned> seen;
    // With five equally likely values, the chance that 500 draws miss a given one is 0.8 to the
    // power of 500, about 10 to the power of -48, so a failure here points to the range and not to
    // bad luck.
    for (int i = 0; i < 500; ++i) {
        const unsigned r = KTCollectionExtras::random_below(5);
        ASSERT_LT(r, 5u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 5u);
}

// Numbers pass through unchanged, fractions included. Text is read as a leading integer after
// spaces and an optional sign: "  +15 apples" gives 15, "abc" gives 0, and a value too large stops
// at INT64_MAX. Unlike the record's number reader above, the null marker gives an absent value
// here and not zero.
TEST(CollectionExtrasTest, NumberOfAStoredValue) {
    struct Case {
        Value in;
        Value expected;
    } cases[] = {
        {Value(42), Value(42)},
        {Value(2.5), Value(2.5)},
        {Value("  +15 apples"), Value::integer64(15)},
        {Value("abc"), Value::integer64(0)},
        {Value("99999999999999999999"), Value::integer64(INT64_MAX)},
        {Value::null(), Value()},
        {Value::array(), Value()},
    };
    for (const auto& c : cases) {
        Value got = getAsNumberLongLong(c.in);
        EXPECT_EQ(got.kind(), c.expected.kind()) << c.in.description();
        EXPECT_EQ(got, c.expected) << c.in.description();
    }
}

}  // namespace
