/*
 * Fills the item planks of the shop and their construction bars from record dictionaries. A plank
 * lets its contents fill themselves first and then overrides texts and visibility according to the
 * fields present. populateWithDictionaryAndLoader does the full fill,
 * updateWithDictionaryAndLoader refreshes the changing parts, and the two complete methods swap
 * the bar for a "Done!" text. While something is being built the bar takes the place of the texts,
 * so that step comes after they are set. The bars derive time and fill from the record, or take
 * them directly on later ticks.
 */
#include "game/store/shop/XRItemPlanks.h"

#include <algorithm>
#include <cctype>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "game/data/XRViewData.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Clock.h"

using namespace shopclips;

// ---- bars --------------------------------------------------------------------------------------

void XRProgressBarMaskHolder::setFraction(float fraction) {
    // The horizontal scale of the mask is the fill itself. The value is used as given;
    // XRBuildingProgress::setFraction limits it beforehand.
    if (auto mask = prog_mask()) mask->setScaleX(fraction);
}

// Read back from the mask, the one place where the fill is stored; 0 when the bar or its mask is
// missing.
float XRBuildingProgress::fraction() const {
    auto bar = progress_bar();
    auto mask = bar ? bar->prog_mask() : nullptr;
    return mask ? mask->scaleX() : 0.0f;
}

void XRBuildingProgress::setTime(double remaining) {
    const std::string shown = KTConstants::returnFormattedTime(remaining);
    auto label = time_txt();
    // Compares the formatted text, not the seconds, so a tick that changes nothing visible does
    // not touch the label. timeWrites_ counts the real writes.
    if (!label || textOf(label) == shown) return;
    setText(label, shown);
    ++timeWrites_;
}

void XRBuildingProgress::setFraction(float f) {
    // Keeps the mask within its bar: 1.3 is drawn as full and -0.2 as empty.
    if (auto bar = progress_bar()) bar->setFraction(std::clamp(f, 0.0f, 1.0f));
}

void XRBuildingProgress::populateWithDictionary(const Value& progress) {
    setText(info_txt(), progress.objectForKey("info").stringValue());
    // Time and fill come from the same remaining value, so the two cannot disagree.
    const double left = progressLeft(progress);
    setTime(left);
    setFraction(progressFraction(left, progressTotal(progress)));
}

// For ticks between records: the info text stays as the last populate left it.
void XRBuildingProgress::updateWithTimeAndMaxTime(double remaining, double duration) {
    setTime(remaining);
    setFraction(progressFraction(remaining, duration));
}

void XRBuildingProgressSmall::populateWithDictionary(const Value& progress) {
    // A start time of its own wins over what a progress record derives.
    if (!progress.objectForKey("time_stamp").isNil()) {
        // Named with its class because a plain call would come back to this method and recurse
        // without end.
        XRBuildingProgress::populateWithDictionary(progress);
        return;
    }
    setText(info_txt(), progress.objectForKey("info").stringValue());
    const double left = progress.objectForKey("time_left_number").doubleValue();
    setTime(left);
    // Despite its name the field counts from 0 to 1: 0.25 is a quarter, and anything above 1 ends
    // up as a full bar.
    setFraction(static_cast<float>(progress.objectForKey("percentage").doubleValue()));
}

bool XRBonusTextHolder::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition,
                                                     const KTLibraryPtr& library) {
    // The base has to build the children before the label can be looked up; if it fails, so does
    // this.
    if (!KTTextHolder::initWithDefinitionForLibrary(definition, library)) return false;
    // Qualified so that a member of the same name in the class cannot be picked instead.
    shopclips::setText(getChildByName("bonus_txt"), shopclips::text("oracle_bonus", "BONUS"));
    return true;
}

// ---- the item plank ----------------------------------------------------------------------------

namespace {

// What is owned and what is being built of the item.
int64_t countOf(const Value& record) {
    // Items under construction count as owned on the plank: 3 owned and 2 being built show 5.
    return number(record["owned"]) + number(record["building_progress"]["quantity"]);
}

std::string statsWithCost(const Value& record, int64_t count) {
    return format("item_stats_cost_owned", "%1$d Atk/%2$d Def\nCOST: $%3$@\nOWNED: %4$d",
                  {Value::integer64(number(record["attack"])), Value::integer64(number(record["defense"])),
                   Value(KTConstants::formatMoneyFromNumber(record["cost"])), Value::integer64(count)});
}

std::string infoTwo(const Value& record, int64_t count) {
    // "info_2" is itself a format that takes the count, so its wording comes with the record.
    return KTStringExtras::optionalStringWithFormat(record["info_2"], {Value::integer64(count)});
}

}  // namespace

void XRPurchaseItemPlank::populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) {
    auto c = contents();
    if (!c) return;
    c->populateWithDictionaryAndLoader(record, loader);
    const int64_t count = countOf(record);
    // A special item shows no cost and no lock. A battle rank in the record cancels this, whatever
    // the category.
    const bool special = number(record["item_category"]) > 0 && !has(record, "battleRank");
    const int64_t attack = number(record["attack"]), defense = number(record["defense"]);

    auto hideExtras = [&] {
        show(c->power_txt(), false);
        show(c->info_txt2(), false);
    };
    // The first case that fits wins. A help text comes before all else, even when the record has
    // no attack; a record with neither shows its own info and is the one case that keeps the power
    // and second info labels visible.
    if (has(record, "help_txt")) {
        setText(c->info_txt(), format("item_stats_desc_owned", "%1$d Atk/%2$d Def\n%3$@\nOWNED: %4$d",
                                      {Value::integer64(attack), Value::integer64(defense),
                                       Value(XRViewData::upperCase(record["help_txt"].stringValue())), Value::integer64(count)}));
        hideExtras();
    } else if (!has(record, "attack")) {
        setText(c->info_txt(), record["info"].stringValue());
    } else if (special) {
        setText(c->info_txt(), format("item_stats_owned", "%1$d Atk/%2$d Def\nOWNED: %3$d",
                                      {Value::integer64(attack), Value::integer64(defense), Value::integer64(count)}));
        hideExtras();
    } else {
        setText(c->info_txt(), statsWithCost(record, count));
        hideExtras();
    }

    // The short form wins and gets the power colour; the long one keeps the label's own. "info_2"
    // is used only together with one of them.
    if (has(record, "power_short") || has(record, "power_txt")) {
        if (has(record, "power_short")) {
            setText(c->power_txt(), record["power_short"].stringValue());
            setTextColor(c->power_txt(), kPowerColor);
        } else {
            setText(c->power_txt(), record["power_txt"].stringValue());
        }
        if (has(record, "info_2")) setText(c->info_txt2(), infoTwo(record, count));
    }

    // Both fields must be present. At the limit, say 5 of 5, the lock is not shown. Items still
    // being built do not count here.
    const bool reached = has(record, "owned") && has(record, "limit") && number(record["owned"]) >= number(record["limit"]);
    if (auto lock = c->locked()) {
        const bool on = number(record["locked"]) == 1 && !special && !reached;
        lock->setVisible(on);
        if (on) setText(lock->getChildByName("txt"), record["required"].stringValue());
    }

    // Comes after the texts because it hides whatever the cases above left visible.
    if (has(record, "building_progress")) {
        if (auto bar = c->building_progress()) bar->populateWithDictionary(record["building_progress"]);
        show(c->info_txt(), false);
        show(c->info_txt2(), false);
        show(c->power_txt(), false);
    } else {
        show(c->building_progress(), false);
    }

    if (has(record, "image_filename"))
        if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader))
            layer->loadImageToHolderWithFilename(c->icon_holder().get(), record["image_filename"]);

    // Colours the arrow when the item can be created; otherwise its colour is not touched.
    if (record["canCreate"].boolValue())
        if (auto arrow = c->arrow_btn()) arrow->setColor(kCanCreateColor);
}

// Refreshes a plank that is already filled: stats, power, lock and progress. The picture and the
// arrow colour are not set again here.
void XRPurchaseItemPlank::updateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) {
    auto c = contents();
    if (!c) return;
    c->populateWithDictionaryAndLoader(record, loader);
    const int64_t count = countOf(record);
    if (has(record, "attack")) {
        setText(c->info_txt(), statsWithCost(record, count));
        show(c->power_txt(), false);
        show(c->info_txt2(), false);
    } else {
        setText(c->info_txt(), record["info"].stringValue());
    }
    if (has(record, "power_txt")) {
        setText(c->power_txt(), record["power_txt"].stringValue());
        if (has(record, "info_2")) setText(c->info_txt2(), infoTwo(record, count));
    }
    if (auto lock = c->locked()) {
        const bool on = number(record["locked"]) == 1;
        lock->setVisible(on);
        if (on) setText(lock->getChildByName("txt"), record["required"].stringValue());
    }
    if (!has(record, "building_progress")) {
        show(c->building_progress(), false);
    } else {
        if (auto bar = c->building_progress()) {
            bar->populateWithDictionary(record["building_progress"]);
            // A plank filled while nothing was being built had its bar hidden, so it must be shown
            // again once a construction starts.
            bar->setVisible(true);
        }
        show(c->info_txt(), false);
        show(c->info_txt2(), false);
        show(c->power_txt(), false);
    }
}

// The info text was hidden during construction, so after "Done!" is written it has to be shown
// again.
void XRPurchaseItemPlank::completeShopBuilding() {
    auto c = contents();
    if (!c) return;
    setText(c->info_txt(), text("comm_done_exclamation", "Done!"));
    show(c->info_txt(), true);
    show(c->building_progress(), false);
}

// For a property the message goes to the second info label, and the power text returns with it.
// The first info label is left as it was.
void XRPurchaseItemPlank::completePropertyBuilding() {
    auto c = contents();
    if (!c) return;
    show(c->power_txt(), true);
    setText(c->info_txt2(), text("comm_done_exclamation", "Done!"));
    show(c->info_txt2(), true);
    show(c->building_progress(), false);
}
