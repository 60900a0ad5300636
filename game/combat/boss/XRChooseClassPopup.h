#pragma once
// The class choice before joining a boss fight: four class cards; a tap
// plays the card's selection animation, and at its end the popup sends the
// join action for that class and closes.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

// A class card: its selection animation, icon, portrait and description.
class XRChooseClassPlank : public XRDelegatedClip {
    XR_OBJECT(XRChooseClassPlank, XRDelegatedClip)
public:
    // Writes the class dictionary's "description" into the card.
    void populateWithDictionary(const Value& dictionary);
    // YES plays the selection from frame 1 when it stands at frame 0; NO
    // stops it at frame 0 when it is elsewhere.
    void setPlankSelected(bool selected);
    std::shared_ptr<KTMovieClip> selectedClip() const;
};

class XRChooseClassPopup : public XRPopupBase {
    XR_OBJECT(XRChooseClassPopup, XRPopupBase)
public:
    struct Card {
        const char* name;       // the card's instance name
        const char* classId;    // its class id and class dictionary key
        const char* className;  // what the popup remembers of it
    };
    static constexpr Card kCards[] = {
        {"enforcer", "2", "Enforcer"},
        {"assassin", "1", "Assassin"},
        {"heavy", "3", "Heavy Weapons"},
        {"sniper", "4", "Sniper"},
    };

    std::string libraryName() const override { return "boss/popup_choose_class.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void selectClassParams(const Value& clip, const Value& params);
    void setSelectionParams(const Value& clip, const Value& params);
    void senderChooseClassAnimationCallback(const Value& sender, const Value& params);
    void identifierClassChooseResult(const Value& identifier, const Value& data);
    void closePopupParams(const Value& clip, const Value& params);

    // The card of that instance name, or null.
    std::shared_ptr<XRChooseClassPlank> card(const std::string& name) const;
    const std::string& currentSelection() const { return currentSelection_; }
    bool isEvent() const { return isEvent_; }
    bool fpsEnabled() const { return fpsEnabled_; }

private:
    std::shared_ptr<XRChooseClassPlank> selectedCard() const;
    void close();

    std::string currentSelection_ = "Enforcer";
    bool isEvent_ = false, fpsEnabled_ = false;
    Value data_;
};
