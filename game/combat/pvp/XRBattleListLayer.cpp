#include "game/combat/pvp/XRBattleListLayer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRBattleListLayer, XR_HANDLER("warClick:withParams:", warClickWithParams),
            XR_HANDLER("duelClick:withParams:", duelClickWithParams), XR_HANDLER("pressImage:params:", pressImageParams),
            XR_HANDLER("rankClick:withParams:", rankClickWithParams),
            XR_HANDLER("identifier:attackStartResult:", identifierAttackStartResult));

using namespace pvp;
using XRViewData::upperCase;

// ---- row ---------------------------------------------------------------------------------------

std::string XRBattleListPlank::infoText(const Value& o) {
    std::string info;
    if (!o["level"].isNil())
        info = format("comm_player_level_format", "LV%1$d", {Value(static_cast<long long>(o["level"].longValue()))});
    if (!o["army_size"].isNil())
        info = format("battle_allies", "%1$@ - AGENTS:%2$d",
                      {Value(info), Value(static_cast<long long>(o["army_size"].longValue()))});
    if (!o["rank_txt"].isNil())
        info = stringWithFormat("%@\n%@(%d)", Value(info), Value(upperCase(textOf(o["rank_txt"]))), o["rank_id"].longValue());
    return info;
}

void XRBattleListPlank::populateWithDictionaryAndLoader(const Value& o, const ObjectPtr& loader) {
    if (!o["lt"].isNil()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(o["lt"], loader);
    setText(name_txt(), upperCase(textOf(o["name_txt"])));
    const std::string empire = textOf(o["empire_txt"]);
    setText(empire_txt(), empire.empty() ? std::string() : "[" + upperCase(empire) + "]");
    setText(info_txt(), infoText(o));
    if (!o["leader_seat"].isNil())
        heroes::loadImage(loader, faction_holder(), Value(XRDefines::getImageForClass(o["leader_seat"])));
    const Value rank = textOf(o["rank_image"]).empty()
                           ? Value(stringWithFormat("battle_rank_2/rank_%@.png", Value(textOf(o["rank_id"]))))
                           : o["rank_image"];
    heroes::loadImage(loader, rank_holder(), rank);
}

// ---- screen ------------------------------------------------------------------------------------

XRBattleListLayer::~XRBattleListLayer() {
    if (auto d = baseDelegate()) d->baseLayerAssignScrollViewDelegate(this, nullptr);
}

bool XRBattleListLayer::initWithDictionary(const Value& d) { return initWithLinkageAndDictionary("menu_battle_list", d); }

const Value& XRBattleListLayer::dataMap() const {
    static const Value map = Value::dictionary({{"battle_list_battle_action", "identifier:attackStartResult:"}});
    return map;
}

void XRBattleListLayer::movedToForegroundAfterInterval() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRBattleListLayer"), Value());
}

void XRBattleListLayer::configureWithDictionary(const Value& d) {
    auto root = listInterface();
    if (!root) return;
    auto self = shared_from_this();
    root->setTableViewDelegate(sharedSelfAs<XRBattleListLayer>());
    setTitle(this, text("battle_title", "FIGHT"));
    if (auto info = root->player_info()) info->populateWithDictionaryAndLoader(d["self"], self);
    opponents_ = d["opponents"].isArray() ? d["opponents"] : Value::array();

    if (auto hero = root->hero_holder()) {
        heroes::loadImage(self, hero->getChildByName("icon_holder"), Value(kPortrait));
        hero->gotoAndPlay(Value("fade_in"));
    }
    if (auto tabs = root->buttons()) {
        tabs->setTabs(true);
        listen(tabs->rank_btn(), self, "rankClick:withParams:");
    }
    listen(root->player_info(), self, "rankClick:withParams:");

    setScrollHeight(this, KTTableViewGetRowHeight(root.get()) * static_cast<float>(opponents_.count()) + kOffset, true);
    sound(this, "UI_slides_in");
    if (auto shell = baseDelegate()) shell->baseLayerAssignScrollViewDelegate(this, root);
}

// ---- table -------------------------------------------------------------------------------------

int XRBattleListLayer::KTTableViewNumberOfElements(KTTableView*) { return static_cast<int>(opponents_.count()); }

float XRBattleListLayer::KTTableViewGetRowHeight(KTTableView*) {
    return KTLibrary::useTabletAssets() ? kTabletRowHeight : kRowHeight;
}

KTMovieClipPtr XRBattleListLayer::rowClip(KTLayerBase& screen, KTTableView* table, const std::string& linkage,
                                          const Value& opponent, int index, float offset, float rowHeight) {
    KTMovieClipPtr cell = table ? table->dequeueCell() : nullptr;
    if (!cell) cell = clipOf(screen.getAssetForLinkName(linkage));
    if (!cell) return nullptr;
    cell->setInstanceName(std::to_string(index));
    cell->setPosition({0, -offset - rowHeight * static_cast<float>(index)});
    cell->setZOrder(100);
    auto plank = clipOf(cell->getChildByName("plank"));
    if (!plank) return cell;
    setButtonText(plank->getChildByName("war_btn"), text("battle_war", "WAR"));
    setButtonText(plank->getChildByName("duel_btn"), text("battle_duel", "DUEL"));
    auto target = screen.shared_from_this();
    for (const auto& l : kXRBattleRowListeners) listen(plank->getChildByName(l.control), target, l.handler, opponent);
    plank->populateWithDictionaryAndLoader(opponent, target);
    return cell;
}

void XRBattleListLayer::removeRowListeners(KTLayerBase& screen, const KTMovieClipPtr& clip) {
    auto plank = clip ? clipOf(clip->getChildByName("plank")) : nullptr;
    if (!plank) return;
    for (const auto& l : kXRBattleRowListeners)
        if (auto control = clipOf(plank->getChildByName(l.control)))
            KTClipEvents::removeEventListener(*control, "ON_CLICK", &screen, l.handler);
}

void XRBattleListLayer::stopAtLastFrame(const KTMovieClipPtr& clip) {
    if (clip) clip->gotoAndStop(Value(std::max(0, clip->frameCount() - 1)));
}

KTMovieClipPtr XRBattleListLayer::KTTableViewClipAtIndex(KTTableView* table, int index) {
    if (index < 0 || static_cast<size_t>(index) >= opponents_.count()) return nullptr;
    return rowClip(*this, table, "battle_list_plank", opponents_.at(static_cast<size_t>(index)), index, kOffset,
                   KTTableViewGetRowHeight(table));
}

void XRBattleListLayer::KTTableViewRemovingClip(KTTableView*, const KTMovieClipPtr& clip) { removeRowListeners(*this, clip); }

void XRBattleListLayer::KTTableViewPrepareClipForReuse(KTTableView*, const KTMovieClipPtr& clip) { stopAtLastFrame(clip); }

// ---- controls and replies ----------------------------------------------------------------------

void XRBattleListLayer::startFight(const Value& opponent, bool duel) {
    submit(this, "battle_list_battle_action", fightStartParams(opponent["id"], duel, false));
    duelBool_ = duel;
    sound(this, "attack_button_press");
}

void XRBattleListLayer::warClickWithParams(const Value&, const Value& opponent) { startFight(opponent, false); }
void XRBattleListLayer::duelClickWithParams(const Value&, const Value& opponent) { startFight(opponent, true); }

void XRBattleListLayer::pressImageParams(const Value&, const Value& opponent) {
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", opponent["id"]}}));
    click(this);
}

void XRBattleListLayer::rankClickWithParams(const Value&, const Value&) {
    askScene(this, "XRBattleRankLayer");
    click(this);
}

void XRBattleListLayer::identifierAttackStartResult(const Value&, const Value& data) {
    openFightFromStart(this, data, duelBool_);
}
