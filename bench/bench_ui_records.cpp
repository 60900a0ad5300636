// Field reads of dictionary-backed records: a declared accessor against the
// bare dictionary lookup it stands for, and an accessor named at run time
// (matched once per class, then a cached answer and the lookup).
#include <benchmark/benchmark.h>

#include <string>

#include "framework/ui/data/KTItem.h"

namespace {

class BenchUnit : public KTMutableItem {
    XR_OBJECT(BenchUnit, KTMutableItem)

public:
    XR_PROPERTY_RW(Value, item_id, setItem_id)
    XR_PROPERTY_RW(Value, rarity_text, setRarity_text)
};

std::shared_ptr<BenchUnit> makeUnit() {
    auto unit = make<BenchUnit>();
    // A record of typical width: a few dozen fields.
    for (int i = 0; i < 40; ++i) unit->setObjectForKey(Value("field_" + std::to_string(i)), Value(i));
    unit->setItem_id(Value("u-1"));
    unit->setRarity_text(Value("epic"));
    return unit;
}

void BM_DictionaryLookup(benchmark::State& state) {
    auto unit = makeUnit();
    const OrderedDictionary& d = *unit->values();
    for (auto _ : state) benchmark::DoNotOptimize(d.objectForKey(std::string_view("rarity_text")));
}
BENCHMARK(BM_DictionaryLookup);

void BM_DeclaredAccessor(benchmark::State& state) {
    auto unit = makeUnit();
    for (auto _ : state) benchmark::DoNotOptimize(unit->rarity_text());
}
BENCHMARK(BM_DeclaredAccessor);

void BM_AccessorByName(benchmark::State& state) {
    auto unit = makeUnit();
    for (auto _ : state) benchmark::DoNotOptimize(unit->performAccessor("rarity_text"));
}
BENCHMARK(BM_AccessorByName);

}  // namespace

BENCHMARK_MAIN();
