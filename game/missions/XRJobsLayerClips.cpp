/*
 * Fills the clips of the mission map from job, result and stage records: the details popup of a
 * job or a challenge, the stage strip, and the texts of the result animation. A details clip is
 * first populated with a job, which loads its pictures and attaches its clicks, and is then
 * updated from job results, which reuse those pictures. The job and challenge variants run the
 * shared step first and add their own on top. The loader is used as a KTUIMenu to make library
 * clips and as a KTLayerBase to load images and reach the shell; where the cast fails, that step
 * is skipped. Clicks go out through the shell or the strip's delegate.
 */
#include "game/missions/XRJobsLayerClips.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTDisplayExtras.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/heroes/records/XRInventoryItem.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobMapClips.h"
#include "game/shell/XRClipWrappers.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRJobsLayerJobContents, XR_HANDLER("assetClick:params:", assetClickParams));
XR_HANDLERS(XRJobsLayerHeader, XR_HANDLER("selectStage:withParams:", selectStageWithParams),
            XR_HANDLER("selectComingSoon:withLoader:", selectComingSoonWithLoader));

namespace {

using missions::clipOf;
using missions::setText;
using missions::show;

// Null when the loader is empty or is no layer, so callers test the result before using it.
KTLayerBase* layerOf(const ObjectPtr& loader) { return dynamic_cast<KTLayerBase*>(loader.get()); }

// Caps the progress at the top only: 1.3 becomes 1.0, while a negative ratio passes through
// unchanged.
float clamped(const Value& job) { return std::min(1.0f, job["progress_ratio"].floatValue()); }

// The picture of a record value or of a file name.
Value imageOf(const Value& v) { return v.isDictionary() ? v["image_filename"] : v; }

// Quietly does nothing without a layer, a holder or a filename. It does not empty the holder, so a
// caller that reuses one for another record clears it first.
void loadInto(const ObjectPtr& loader, const std::shared_ptr<KTMovieClip>& holder, const Value& filename,
              bool keepAspect) {
    auto* layer = layerOf(loader);
    if (!layer || !holder || filename.isNil()) return;
    layer->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), filename, keepAspect);
}

// Strictly fewer than needed: owning 3 of 3 is enough, 2 of 3 is short.
bool isShort(const Value& requirement) {
    return requirement["owned"].longValue() < requirement["needed"].longValue();
}

}  // namespace

// ---- XRJobsLayerContents -----------------------------------------------------------------------

void XRJobsLayerContents::setRewardTexts(const Value& job) {
    setText(getChildByName("cash_txt"), job["cash_txt"].stringValue());
    setText(getChildByName("xp_txt"), job["xp_txt"].stringValue());
    setText(getChildByName("energy_txt"), job["energy_txt"].stringValue());
}

// Replaces the text clip inside the scroll. The old "desc" goes before the new one is made, so two
// never overlap, but the scroll stays empty if the library has no "info_txt_clip". A KTLabel is
// sized to the string; another kind of text clip just receives it. The pane's content size is left
// to the caller.
void XRJobsLayerContents::setDescription(const Value& text, const ObjectPtr& loader) {
    auto scroll = info_txt_scroll();
    auto* menu = dynamic_cast<KTUIMenu*>(loader.get());
    if (!scroll || !menu) return;
    scroll->removeChildByName("desc");
    auto desc = clipOf(menu->getAssetForLinkName("info_txt_clip"));
    if (!desc) return;
    auto txt = desc->getChildByName("txt");
    if (auto label = std::dynamic_pointer_cast<KTLabel>(txt)) label->sizeToString(KTText(text.stringValue()));
    else setText(txt, text.stringValue());
    scroll->addChildWithName(desc, "desc");
}

void XRJobsLayerContents::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) {
    setText(getChildByName("name_txt"), job["name_txt"].stringValue());
    setText(getChildByName("percent_txt"), missions::percentText(clamped(job)));
    // The bar jumps straight to its value here; updateWithDictionaryAndLoader goes through
    // XRAnimatedProgress instead.
    if (auto bar = progress_bar()) bar->setScaleX(clamped(job));
    setRewardTexts(job);
    if (auto image = job_image()) {
        image->removeAllChildren();
        loadInto(loader, image, job["job_image"], false);
    }
    setDescription(job["description_txt"], loader);
}

void XRJobsLayerContents::updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) {
    setRewardTexts(result);
    const float ratio = result["progress_ratio"].floatValue();
    if (auto bar = std::dynamic_pointer_cast<XRAnimatedProgress>(progress_bar())) bar->setProgress(ratio);
    setText(getChildByName("percent_txt"), missions::percentText(ratio));
    // A result without a description keeps the text on show. With a new one, the content size is
    // measured again after the swap, because the new text may have another height.
    if (!result["description_txt"].isNil()) {
        setDescription(result["description_txt"], loader);
        if (auto scroll = info_txt_scroll()) KTScrollPane::updateScrollPaneContentSize(*scroll, false);
    }
}

// ---- XRJobsLayerJobContents --------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRJobsLayerJobContents::requirementHolder(int i) const {
    // Indexes count from 0 but clip names from 1: index 0 is "asset_holder_1".
    return clipOf(getChildByName("asset_holder_" + std::to_string(i + 1)));
}

// A needed count of 1 or more means the hero is still missing and turns the holder red. When the
// record carries no hero the tint is left as it was, so a caller switching jobs must reset it
// first.
void XRJobsLayerJobContents::tintHero(const Value& job) {
    auto holder = lieutenant_holder();
    const Value hero = job["lieutenant"];
    if (!holder || !hero.isDictionary()) return;
    if (hero["needed"].longValue() >= 1) KTDisplayExtras::tintRed(holder.get());
    else KTDisplayExtras::tintDefault(holder.get());
}

void XRJobsLayerJobContents::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) {
    XRJobsLayerContents::populateWithDictionaryAndLoader(job, loader);
    if (auto stars = std::dynamic_pointer_cast<XRProgressStars>(getChildByName("stars"))) stars->populateWithDictionary(job);
    if (auto holder = lieutenant_holder()) {
        holder->removeAllChildren();
        // Resets the tint before tintHero, which returns early for a job without a hero and would
        // otherwise leave the previous job's red.
        KTDisplayExtras::tintDefault(holder.get());
        loadInto(loader, holder, job["lieutenant"]["image_filename"], true);
        tintHero(job);
    }
    const Value items = job["items"];
    for (int i = 0; i < kRequirementHolders; ++i) {
        auto holder = requirementHolder(i);
        if (!holder) continue;
        holder->removeAllChildren();
        // The old click is dropped before the check for a missing item. Otherwise a holder the new
        // job does not use would still open the previous job's item, and a reused one would carry
        // two listeners.
        KTClipEvents::removeAllEventListeners(*holder);
        KTDisplayExtras::tintDefault(holder.get());
        // Holders beyond the item list stay empty, untinted and without a click: with two items,
        // indexes 2 and up end here.
        if (static_cast<size_t>(i) >= items.count()) continue;
        const Value item = items.at(i);
        loadInto(loader, holder, item["image_filename"], true);
        if (isShort(item)) KTDisplayExtras::tintRed(holder.get());
        // The click carries the whole item list with the index of the tapped one, plus the loader,
        // which assetClickParams needs to find the shell.
        KTClipEvents::attachEventListener(*holder, "ON_CLICK", shared_from_this(), "assetClick:params:",
                                          Value::dictionary({{"index", i}, {"items", items}, {"loader", Value(loader)}}));
    }
}

// Only texts, bar, stars and tints change; the pictures and clicks stay from
// populateWithDictionaryAndLoader. Items are matched to holders by position, so the result must
// list them in the same order as the job did.
void XRJobsLayerJobContents::updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) {
    XRJobsLayerContents::updateWithDictionaryAndLoader(result, loader);
    if (auto stars = std::dynamic_pointer_cast<XRProgressStars>(getChildByName("stars")))
        stars->populateWithDictionary(result);
    tintHero(result);
    const Value items = result["items"];
    for (int i = 0; i < std::min<int>(static_cast<int>(items.count()), kRequirementHolders); ++i) {
        auto holder = requirementHolder(i);
        if (!holder) continue;
        if (isShort(items.at(i))) KTDisplayExtras::tintRed(holder.get());
        else KTDisplayExtras::tintDefault(holder.get());
    }
}

// Clears the red from the hero and the item holders without looking at any counts. The next update
// or populate tints them again from its own data.
void XRJobsLayerJobContents::forceJobPerformed() {
    KTDisplayExtras::tintDefault(lieutenant_holder().get());
    for (int i = 0; i < kRequirementHolders; ++i) KTDisplayExtras::tintDefault(requirementHolder(i).get());
}

// Takes the dictionary built when the item holder was filled and hands it on unchanged as the
// parameters of the asset popup. Without a layer or a shell behind it the tap is ignored.
void XRJobsLayerJobContents::assetClickParams(const Value&, const Value& params) {
    auto loader = params["loader"].asObject();
    auto* layer = layerOf(loader);
    auto shell = layer ? layer->baseDelegate() : nullptr;
    if (!shell) return;
    shell->baseLayerPlayGenericClick(layer);
    shell->baseLayerGetSceneInformationWithParams(layer, Value("XRAssetPopup"), params);
}

// ---- XRJobsLayerChallengeContents --------------------------------------------------------------

std::string XRJobsLayerChallengeContents::frameLabelForProgress(double x) {
    // The tests run from the highest bound down and the first match wins, so their order matters:
    // 0.7 fails 0.811 and gives "medium". Only 1.0 is inclusive; exactly 0.256 still gives "zero".
    // That lowest bound equals XRJobsLayer::kCollectRatio, so change the two together to keep the
    // frame and the collect rule in step.
    if (x >= 1.0) return "great";
    if (x > 0.811) return "good";
    if (x > 0.623) return "medium";
    if (x > 0.416) return "bad";
    if (x > 0.256) return "no_chance";
    return "zero";
}

void XRJobsLayerChallengeContents::setFixedLabels() {
    // Each row is a clip path with "|" between parent and child, then the localization key and its
    // English text.
    static const char* const kTexts[][3] = {
        {"locked|requires_txt", "job_required", "REQUIRED"},
        {"locked|found_txt", "job_found", "FOUND IN THIS AREA'S BOSS FIGHT"},
        {"title", "job_challenge", "CHALLENGE!"},
        {"no_chance|title", "job_no_chance", "NO CHANCE"},
        {"bad|title", "job_bad", "BAD"},
        {"medium|title", "job_medium", "MEDIUM"},
        {"good|title", "job_good", "GOOD"},
        {"great|title", "job_great", "GREAT"},
        {"bg|win_txt", "job_win", "WIN:"},
    };
    for (const auto& t : kTexts) setText(getChildByNameSequence(t[0]), XRLocalized(t[1], t[2]));
}

void XRJobsLayerChallengeContents::showOdds(double ratio) {
    auto mask = bar_mask();
    if (!mask) return;
    // The odds are shown by the mask's shape: each label from frameLabelForProgress is a frame of
    // the mask clip, so the mask is flagged for redrawing after the frame changes.
    mask->gotoAndStop(Value(frameLabelForProgress(ratio)));
    mask->setRedrawMask(true);
}

void XRJobsLayerChallengeContents::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) {
    XRJobsLayerContents::populateWithDictionaryAndLoader(job, loader);
    const Value lock = job["challenge_lock"];
    if (auto wrapper = locked()) {
        // A locked challenge gets the reason, help text and icon of its lock, and its odds are not
        // set. Only an unlocked one hides the cover and shows the odds.
        if (lock["locked"].boolValue()) {
            wrapper->setVisible(true);
            setText(wrapper->getChildByName("txt"), lock["txt"].stringValue());
            setText(wrapper->getChildByName("found_txt"), XRRecordText::upper(lock["help"]));
            loadInto(loader, clipOf(wrapper->getChildByName("icon_holder")), lock["icon"], true);
        } else {
            wrapper->setVisible(false);
            showOdds(clamped(job));
        }
    }
    // Set before the hero check below, so a challenge without a hero list still gets its labels.
    setFixedLabels();
    const Value heroes = job["challenge_lieutenants"];
    if (!heroes.isArray()) return;
    // Empties one hero holder and loads the new picture, then shows it dimmed: gray, and darkened
    // by the 155 color. A missing image still leaves the wrapper visible, but empty.
    auto fill = [&](int k, const Value& image) {
        auto wrapper = std::dynamic_pointer_cast<XRHolderWrapper>(getChildByName("lieutenant_holder_" + std::to_string(k)));
        if (!wrapper) return;
        if (auto holder = wrapper->holder()) {
            holder->removeAllChildren();
            loadInto(loader, holder, image, true);
        }
        wrapper->setGrayscale(true);
        wrapper->setColor({155, 155, 155});
        wrapper->setVisible(true);
    };
    // The first hero takes the last holder, the next the one before it.
    int k = 4;
    // With three heroes, holders 4, 3 and 2 are filled and k ends at 1. From a list of more than
    // four, only the first four are shown.
    for (size_t i = 0; i < heroes.count() && k >= 1; ++i, --k) fill(k, imageOf(heroes.at(i)));
    // Carries on from the k the filling loop stopped at, so exactly the unused holders are hidden:
    // holder 1 with three heroes, none with four.
    for (; k >= 1; --k) show(getChildByName("lieutenant_holder_" + std::to_string(k)), false);
    // Holder 5 lies outside the countdown above and is kept for the recombinator.
    fill(5, imageOf(job["challenge_recombinator"]));
}

void XRJobsLayerChallengeContents::updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) {
    XRJobsLayerContents::updateWithDictionaryAndLoader(result, loader);
    if (auto bar = progress_bar()) {
        // Must come after the base update, which hands the new ratio to the bar's progress
        // animation. Running actions are stopped first so that they cannot move the scale away
        // from the value set next.
        bar->stopAllActions();
        bar->setScaleX(clamped(result));
    }
    // The uncapped ratio is fine here, since everything from 1.0 up selects "great".
    showOdds(result["progress_ratio"].doubleValue());
}

// ---- XRJobsLayerHeader -------------------------------------------------------------------------

void XRJobsLayerHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    auto pane = stage_navigator_scroll();
    auto* menu = dynamic_cast<KTUIMenu*>(loader.get());
    if (!pane) return;
    // The strip is rebuilt from nothing on each call, so tabs and their clicks do not pile up.
    pane->removeAllChildren();
    auto self = shared_from_this();
    float x = 0;
    // Places tabs from left to right, x being the right edge of the last one: widths of 100 and
    // 120 put the third tab at 220. The clip name, "stage_" plus the id, is what setSelectedStage
    // looks for later. A tab that cannot be made takes no space.
    auto add = [&](const Value& stage, const char* handler, const Value& params) {
        auto tab = menu ? std::dynamic_pointer_cast<XRJobsLayerStageHolder>(menu->getAssetForLinkName("stage_holder"))
                        : nullptr;
        if (!tab) return;
        tab->populateWithDictionaryAndLoader(stage, loader);
        tab->setPosition({x, -2});
        x += tab->getWidth();
        pane->addChildWithName(tab, "stage_" + XRRecordText::of(stage["stage_id"]));
        KTClipEvents::attachEventListener(*tab, "ON_CLICK", self, handler, params);
    };
    for (const Value& stage : missions::listOf(d["stages"])) {
        auto record = XRJobStageItem::recordFromValue(stage);
        if (record) add(record->asValue(), "selectStage:withParams:", record->asValue());
    }
    // These tabs follow the real stages in the same row. Their click passes the loader rather than
    // the stage, because it only opens a popup and needs the shell for that.
    for (const Value& stage : missions::listOf(d["coming_soon"])) {
        auto record = XRJobStageItem::recordFromValue(stage);
        if (record) add(record->asValue(), "selectComingSoon:withLoader:", Value(loader));
    }
    pane->setScrollRubberBanding(true);
    KTScrollPane::updateScrollPaneContentSize(*pane, false);
    // Comes last because selecting searches the finished tabs and scrolls to the chosen one.
    // Without a selected stage, stage 1 is taken.
    setSelectedStage(d["selected_stage"].isNil() ? Value(1) : d["selected_stage"]);
}

// Switches the whole strip, so one matching tab is on and the others are off. The selected tab
// stops taking taps, which keeps the player from choosing the shown stage again. An id with no tab
// turns them all off and leaves the scroll position alone.
void XRJobsLayerHeader::setSelectedStage(const Value& stageId) {
    auto pane = stage_navigator_scroll();
    if (!pane) return;
    const std::string wanted = "stage_" + XRRecordText::of(stageId);
    std::shared_ptr<XRJobsLayerStageHolder> chosen;
    for (const auto& name : pane->subclipNames()) {
        auto tab = std::dynamic_pointer_cast<XRJobsLayerStageHolder>(pane->findChildByName(name));
        if (!tab) continue;
        const bool selected = name == wanted;
        tab->setSelected(selected);
        tab->setMouseEnabled(!selected);
        if (selected) chosen = tab;
    }
    if (chosen) centerOnStage(*chosen);
}

void XRJobsLayerHeader::centerOnStage(KTMovieClip& tab) {
    auto pane = stage_navigator_scroll();
    if (!pane) return;
    float left = 0, right = 0;
    bool any = false;
    // Measures the span of all tabs from their outer edges; other children of the pane are passed
    // over.
    for (const auto& name : pane->subclipNames()) {
        auto t = std::dynamic_pointer_cast<XRJobsLayerStageHolder>(pane->findChildByName(name));
        if (!t) continue;
        const float a = t->position().x, b = a + t->getWidth();
        left = any ? std::min(left, a) : a;
        right = any ? std::max(right, b) : b;
        any = true;
    }
    const float W = right - left;
    const float V = pane->scrollRect().size.width;
    const float width = missions::boundsWidth(&tab);
    // Centers the tab, then keeps the strip from scrolling past its ends. With a strip W of 600
    // and a view V of 300, a 100-wide tab at 240 gives 100 - 240 = -140, while one at 500 gives
    // -400 and is held at -300.
    float x = (V - width) / 2 - tab.position().x;
    x = std::max(x, -(W - V));
    // This limit must come second. If the strip is narrower than the view, say 200 in 300, the
    // line above yields at least 100, and this one brings it back to 0, flush left.
    x = std::min(x, 0.0f);
    pane->setScrollPosition({x, 0});
}

// Only reports the tap; the highlight does not move here. It changes when setSelectedStage or a
// new populate is called.
void XRJobsLayerHeader::selectStageWithParams(const Value&, const Value& stage) {
    auto hold = movieClipDelegate();
    if (auto d = dynamic_cast<XRJobsHeaderDelegate*>(hold.get())) d->jobsLayerHeaderStageSelected(this, stage);
}

// The second argument is the loader given when the tab was made, not a stage. The selection stays
// as it is.
void XRJobsLayerHeader::selectComingSoonWithLoader(const Value&, const Value& loader) {
    auto object = loader.asObject();
    auto* layer = layerOf(object);
    auto shell = layer ? layer->baseDelegate() : nullptr;
    if (!shell) return;
    shell->baseLayerShowGenericPopup(
        layer, Value::dictionary({{"title", XRLocalized("comm_coming_soon_caps", "COMING SOON")},
                                  {"message", XRLocalized("job_coming_soon_desc",
                                                          "Prepare your heroes for upcoming story missions!")},
                                  {"show_buttons", false}}));
}

// ---- XRJobsLayerStageHolder --------------------------------------------------------------------

void XRJobsLayerStageHolder::populateWithDictionaryAndLoader(const Value& stageValue, const ObjectPtr& loader) {
    auto stage = XRJobStageItem::recordFromValue(stageValue);
    if (!stage) return;
    loadInto(loader, clipOf(getChildByName("stage_on")), stage->on_image(), true);
    loadInto(loader, clipOf(getChildByName("stage_off")), stage->off_image(), true);
    loadInto(loader, clipOf(getChildByName("stage_locked")), stage->locked_image(), true);
    // Also puts the tab in its unselected state, so selection has to be applied after populating.
    setLocked(stage->locked().boolValue());
    setText(getChildByName("txt"), stage->name().stringValue());
}

void XRJobsLayerStageHolder::setLocked(bool lock) {
    // The lock picture's visibility is the tab's locked state, which setSelected reads. It is
    // hidden first so that a tab being unlocked gets its "off" picture from the call at the end;
    // for a locked tab that same call changes no picture.
    show(getChildByName("stage_locked"), false);
    if (auto txt = getChildByName("txt")) txt->setColor(lock ? sg::Color3B{128, 128, 128} : sg::Color3B{255, 255, 255});
    if (lock) {
        show(getChildByName("stage_locked"), true);
        show(getChildByName("stage_on"), false);
        show(getChildByName("stage_off"), false);
    }
    setSelected(false);
}

void XRJobsLayerStageHolder::setSelected(bool on) {
    // Remembered even for a locked tab, whose pictures then stay untouched: both stage pictures
    // remain hidden behind the lock.
    selected_ = on;
    auto lock = getChildByName("stage_locked");
    if (lock && lock->isVisible()) return;
    show(getChildByName("stage_on"), on);
    show(getChildByName("stage_off"), !on);
}

float XRJobsLayerStageHolder::getWidth() { return missions::boundsWidth(this); }

// ---- XRJobAnimation ----------------------------------------------------------------------------

void XRJobAnimation::populateWithDictionaryAndLoader(const Value& result, const ObjectPtr&) {
    // A value missing from the result writes an empty string, which clears the text of an earlier
    // job instead of leaving it on show.
    auto put = [&](const char* name, const Value& text) {
        if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(getChildByName(name)))
            wrapper->setLabelText(text.isNil() ? std::string() : text.stringValue());
    };
    put("cash_results", result["cash_txt"]);
    put("xp_results", result["xp_txt"]);
    put("energy_results", result["energy_txt"]);
    put("zerite_results", result["zerite_results"]);
}
