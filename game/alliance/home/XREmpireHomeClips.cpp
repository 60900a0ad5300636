/*
 * Fills the clips of an alliance's home from dictionaries and runs the info panel that turns its
 * own pages. Each of the two root clips asks the loader for a page set, fills the pages it finds,
 * then hands the set to startPanel, which mounts it in the scroller, places the trophies and
 * starts a repeating schedule. The schedule, the touch callbacks and onExit share one key, so the
 * start of a touch can take the paging away and its end can put it back. The layer that installs a
 * root adds the button listeners afterwards.
 */
#include "game/alliance/home/XREmpireHomeClips.h"

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/alliance/home/XREmpireSupport.h"
#include "platform/foundation/Format.h"

using namespace alliance;

namespace {

// The alignment applies when the node is a KTLabel; a node of another kind skips that step and
// still gets its text.
void setTopAligned(const sg::NodePtr& node, const Value& info) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) label->setVerticalAlignment(0);
    setText(node, textOf(info));
}

}  // namespace

// ---- pages ---------------------------------------------------------------------------------------

void XREmpireOwnNews::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setTopAligned(info_txt(), d.objectForKey("info"));
}

void XREmpireOwnBoss::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    setTopAligned(info_txt(), d.objectForKey("info"));
    const Value image = d.objectForKey("boss").objectForKey("image");
    KTLayerBase* layer = heroes::layerOf(loader);
    // With no holder, no layer behind the loader or an empty image name, nothing is loaded and the
    // holder keeps what it had.
    if (auto holder = icon_holder(); holder && layer && !textOf(image).empty())
        layer->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), image, true);
}

// ---- header and buttons --------------------------------------------------------------------------

void XREmpireNotification::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    if (auto badge = notifications_empire()) badge->populateWithDictionaryAndLoader(d, loader);
}

void XREmpireHeaderOwn::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    setText(name_txt(), textOf(d.objectForKey("name")));
    // The home dictionary goes unchanged from the header through XREmpireNotification to the
    // badge, so what the badge reads must sit at the top level of the home data, not under a key
    // of its own.
    if (auto badge = notifications()) badge->populateWithDictionaryAndLoader(d, loader);
}

void XREmpireSortHolder::setCurrentPage(long index) {
    // The button counts from 1 and the argument from 0: index 0 shows "Page 1". Callers holding a
    // one-based page subtract 1 first.
    setLabel(page_btn() ? page_btn()->info_txt_wrapper() : nullptr,
             format("comm_page_num", "Page %1$d", {Value(static_cast<long long>(index + 1))}));
}

void XREmpireSortHolder::setCurrentSort(const std::string& label) {
    setLabel(sort_btn() ? sort_btn()->info_txt_wrapper() : nullptr, format("comm_sort_num", "Sort: %1$@", {Value(label)}));
}

void XREmpireRosterPlank::populateWithDictionaryAndLoader(const Value& member, const ObjectPtr& loader) {
    setText(getChildByName("name_txt"), textOf(member.objectForKey("name_txt")));
    // The key and the child differ in name here: the record's "lvl_txt" fills the child
    // "info_txt".
    setText(getChildByName("info_txt"), textOf(member.objectForKey("lvl_txt")));
    // A member is a hero record: its small picture is the row's "player_lt_small".
    heroes::loadImage(loader, getChildByName("icon_holder"), member.objectForKey("image_small_filename"));
}

// ---- the paging panel ----------------------------------------------------------------------------

namespace alliance {

void layoutTrophies(const KTMovieClipPtr& holder, const Value& trophies, const ObjectPtr& loader) {
    if (!holder || !trophies.isArray()) return;
    // Entries after the fourth are ignored, which keeps the trophies in a block of two by two.
    for (size_t k = 0; k < trophies.count() && k < 4; ++k) {
        const Value trophy = trophies.at(k);
        auto clip = assetOf(loader, stringWithFormat(textOf(trophy.objectForKey("linkage")), Value("small")));
        // A trophy whose clip can't be made leaves its place empty; the later ones don't move up,
        // because the position comes from k.
        if (!clip) continue;
        clip->populateWithDictionaryAndLoader(trophy, loader);
        // Integer division picks the row: k = 2 lands at (0, -50) and k = 3 at (50, -50).
        clip->setPosition({50.f * static_cast<float>(k % 2), -50.f * static_cast<float>(k / 2)});
        holder->addChildWithName(clip, "trophy_" + std::to_string(k));
    }
}

}  // namespace alliance

KTMovieClipPtr XREmpirePanelHost::panelPages() const {
    auto panel = info_panel();
    auto scroller = panel ? panel->holder() : nullptr;
    // Finds the set by the name startPanel gave it, so the result is null until startPanel has run
    // with a page set.
    return scroller ? clipOf(scroller->getChildByName("panel_scroll")) : nullptr;
}

void XREmpirePanelHost::startPanel(const KTMovieClipPtr& pages, unsigned segments, const Value& trophies,
                                   const ObjectPtr& loader) {
    // Held weakly, so this clip doesn't keep the layer that loaded it alive; loader() gives null
    // once that layer is gone.
    loader_ = loader;
    auto panel = info_panel();
    if (auto scroller = panel ? panel->holder() : nullptr) {
        if (pages) scroller->addChildWithName(pages, "panel_scroll");
        scroller->setScrollRubberBanding(true);
        // The host becomes the scroller's delegate and paging begins at segment 0. The segment
        // count comes from the caller and must agree with the pages in the set.
        scroller->setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(
            segments, 0, std::static_pointer_cast<KTSegmentedScrollerProtocol>(sharedSelfAs<XREmpirePanelHost>()), 0);
    }
    // Lights the first dot by hand to match the starting segment 0; the other dots are set when
    // segmentScrollerSelectSegment runs.
    if (auto dot = panel && panel->dots() ? clipOf(panel->dots()->getChildByName("panel_1")) : nullptr)
        dot->gotoAndStop(Value("on"));
    layoutTrophies(trophy_holder(), trophies, loader);
    schedulePaging();
}

void XREmpirePanelHost::schedulePaging() {
    // The closure holds a weak pointer, so the schedule doesn't keep the host alive, and a tick
    // after its end does nothing.
    std::weak_ptr<XREmpirePanelHost> self = sharedSelfAs<XREmpirePanelHost>();
    schedule(
        kPagingKey,
        [self](float) {
            if (auto host = self.lock()) host->updateSegmentScroller();
        },
        kPagingInterval);
}

void XREmpirePanelHost::updateSegmentScroller() {
    auto panel = info_panel();
    if (auto scroller = panel ? panel->holder() : nullptr) scroller->advance();
}

void XREmpirePanelHost::segmentScrollerSelectSegment(KTSegmentedScroller& scroller, unsigned segment) {
    auto panel = info_panel();
    auto dots = panel ? panel->dots() : nullptr;
    if (!dots) return;
    // Dots are named from 1 while segments count from 0: with four segments, segment 2 turns
    // "panel_3" on and the other three off.
    for (unsigned k = 1; k <= scroller.segments; ++k)
        if (auto dot = clipOf(dots->getChildByName(stringWithFormat("panel_%d", static_cast<long long>(k)))))
            dot->gotoAndStop(Value(k == segment + 1 ? "on" : "off"));
}

void XREmpirePanelHost::segmentScrollerUserInteractionStarted(KTSegmentedScroller&) { unschedule(kPagingKey); }

void XREmpirePanelHost::segmentScrollerUserInteractionEnded(KTSegmentedScroller&) {
    // Paging is restored before the sound is looked at, because a host without a swipe sound
    // returns early below.
    schedulePaging();
    const std::string name = swipeSound();
    if (name.empty()) return;
    if (auto* layer = dynamic_cast<XRLayerBase*>(loader().get())) sound(layer, name);
}

void XREmpirePanelHost::onExit() {
    unschedule(kPagingKey);
    KTCustomType::onExit();
}

// ---- the two roots -------------------------------------------------------------------------------

void XREmpireHome::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    if (auto h = header()) h->populateWithDictionaryAndLoader(d, loader);
    heroes::loadImage(loader, icon_holder_large(), d.objectForKey("empire"));
    auto pages = std::dynamic_pointer_cast<XREmpirePanelScroll>(assetOf(loader, "panel_scroll"));
    if (pages) {
        // Each of these names is both the page's child name in the set and the key of its data, so
        // the two must stay equal.
        for (const char* key : {"news", "motto", "stats"})
            if (auto page = std::dynamic_pointer_cast<KTCustomType>(pages->getChildByName(key)))
                page->populateWithDictionaryAndLoader(d.objectForKey(key), loader);
        if (auto boss = pages->boss()) boss->populateWithDictionaryAndLoader(d.objectForKey("boss"), loader);
    }
    // Four segments stand for news, motto, statistics and boss; a page added to the set needs this
    // number raised too.
    startPanel(pages, 4, d.objectForKey("trophies"), loader);
}

std::string XREmpireHome::swipeSound() const { return "swipe_hero"; }

void XREmpireOtherInterface::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    heroes::loadImage(loader, icon_holder_large(), d.objectForKey("empire"));
    auto pages = std::dynamic_pointer_cast<XREmpirePanelScrollOther>(assetOf(loader, "panel_scroll_other"));
    if (pages) {
        if (auto stats = pages->stats()) {
            stats->populateWithDictionaryAndLoader(d.objectForKey("stats"), loader);
            // The page titles are set here for another alliance; on the own alliance
            // XREmpireLayer::hookupHome sets them.
            setText(stats->title(), text("profile_stats", "STATS"));
        }
        if (auto motto = pages->motto()) {
            motto->populateWithDictionaryAndLoader(d.objectForKey("motto"), loader);
            setText(motto->title(), text("comm_description_caps", "DESCRIPTION"));
        }
    }
    if (auto h = header()) setText(h->name_txt(), textOf(d.objectForKey("name")));
    startPanel(pages, 2, d.objectForKey("trophies"), loader);
}
