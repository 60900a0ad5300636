#pragma once
// The news screen's clips: the tab bar, the sort bar with its category and
// page buttons, and the plank of one news entry, folded to three lines with
// a "(more...)" button or unfolded to its whole text.
//
//   menu_news: news_buttons (news_btn, news_btn_on, wall_btn, wall_btn_on,
//   settings_btn, notifications_news, notifications_wall), header_holder,
//   news_holder
//   news_plank: news (sections (top, middle, bottom), icon_holder, title_txt,
//   date_txt, news_icon_holder, info_txt_clip (info_txt), arrow with frames
//   "new" and "old", more_btn (more_txt_holder|txt))
//   sort_container: sort_clip (sort_btn, page_btn, each with info_txt_wrapper)

#include <memory>
#include <string>

#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

class KTLabel;

class XRNewsInterface : public KTCustomType {
    XR_OBJECT(XRNewsInterface, KTCustomType)
};

class XRNewsTabs : public KTCustomType {
    XR_OBJECT(XRNewsTabs, KTCustomType)
};

class XRNewsPlankSections : public KTCustomType {
    XR_OBJECT(XRNewsPlankSections, KTCustomType)
};

// Holds one plank; the screen reuses containers from page to page.
class XRNewsContainer : public KTCustomType {
    XR_OBJECT(XRNewsContainer, KTCustomType)
};

class XRSortContainer : public KTCustomType {
    XR_OBJECT(XRSortContainer, KTCustomType)
};

class XRNewsPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRNewsPlank, XRLieutenantCommonPlank)
public:
    // The text's box: its width, and the folded height it needs no button under.
    static constexpr float kTextWidth = 150;
    static constexpr float kFoldedTextLimit = 45;
    static constexpr float kFoldedTextHeight = 31;

    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    // Shows the whole text; answers how far the plank grew.
    float expandWithLoaderPreferredFontSize(const ObjectPtr& loader, float fontSize);
    void collapseWithLoader(const ObjectPtr& loader);
    // The text's height at the text width, in the label's font.
    float textHeight() const;

private:
    std::shared_ptr<KTLabel> infoLabel() const;
    void placeText(float height);
};
