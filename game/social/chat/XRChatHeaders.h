#pragma once
// The chat popup's headers: each tab shows its lines in a header clip with
// the tab buttons, a subheader and a scrolling row area ("plank_attach").
// A header lays out a chat log view dictionary, appends live lines and
// reports taps to its delegate (the popup) by handler text:
// "chatPopupHeader:chatUserClick:", "chatPopupHeader:messageClick:",
// "chatPopupHeader:forumClick:", "chatPopupHeader:moreClick:".

#include <string>

#include "game/shell/XRBases.h"

class XRChatPopupHeader : public XRDelegatedClip {
    XR_OBJECT(XRChatPopupHeader, XRDelegatedClip)
public:
    static constexpr float kFirstRowY = -4;
    static constexpr float kGlideSeconds = 0.25f;

    ObjectPtr chatHeaderDelegate() const { return movieClipDelegate(); }
    std::shared_ptr<KTMovieClip> rowArea() const;
    // Rows are scaled vertically by this (the tablet ratio; 1 on phones).
    static float ratio();

    virtual std::string getPlankNameForChatWithDictionary(const Value& line, const Value& dictionary) const;
    virtual std::string getEmptyPlank() const { return "plank_empty"; }
    void populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) override;
    virtual void appendWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader);
    void removeScrollChildren();
    virtual void setPMNotifications(uint32_t) {}

    // ---- taps ----
    void chatUserClickWithParams(const Value& clip, const Value& line);

protected:
    // The subheader after the list; none in the base.
    virtual void addSubheader(const Value&, const ObjectPtr&) {}
    // A row of the linkage holding a line, filled, tappable and coloured.
    std::shared_ptr<KTMovieClip> lineRow(const std::string& linkage, const Value& line, const Value& log,
                                         const ObjectPtr& loader);
    // The clip of the linkage from the loader's library.
    static std::shared_ptr<KTMovieClip> assetOf(const ObjectPtr& loader, const std::string& linkage);
    // Adds a named clip of the linkage to "subheader_attach" as "subheader".
    std::shared_ptr<KTMovieClip> attachSubheader(const ObjectPtr& loader, const std::string& linkage);
    // The row area's height of rows (max y minus min y of its children).
    float rowsHeight() const;
    size_t namedRowCount() const;
    // Scrolling after a new row of height u on top of rows of height a.
    void followNewRow(float a, float u, float b, bool hadRows, float gap);
};

// The main form's tab buttons and the MESSAGE badge.
class XRChatPopupPrimaryHeader : public XRChatPopupHeader {
    XR_OBJECT(XRChatPopupPrimaryHeader, XRChatPopupHeader)
public:
    void setPMNotifications(uint32_t count) override;
};

class XRChatPopupSecondaryHeader : public XRChatPopupHeader {
    XR_OBJECT(XRChatPopupSecondaryHeader, XRChatPopupHeader)
};

// WORLD and EMPIRE.
class XRChatPopupHeaderMain : public XRChatPopupPrimaryHeader {
    XR_OBJECT(XRChatPopupHeaderMain, XRChatPopupPrimaryHeader)
public:
    static constexpr float kCentreWidth = 320;
    void forumClickWithParams(const Value& clip, const Value& params);

protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};

// MESSAGE: one row per conversation.
class XRChatPopupHeaderMessage : public XRChatPopupPrimaryHeader {
    XR_OBJECT(XRChatPopupHeaderMessage, XRChatPopupPrimaryHeader)
public:
    void populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) override;
    void pressMessageParams(const Value& clip, const Value& conversation);
    void pressMoreParams(const Value& clip, const Value& row);
};

// A private conversation: speech bubbles on both sides and time rows.
class XRChatPopupHeaderPrivate : public XRChatPopupPrimaryHeader {
    XR_OBJECT(XRChatPopupHeaderPrivate, XRChatPopupPrimaryHeader)
public:
    static constexpr float kTimeGap = 300;
    static constexpr float kTimeRowHeight = 17.25f;
    void populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) override;
    void appendWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    void addTimePlankWithLoader(const Value& time, const ObjectPtr& loader, float y);

private:
    std::shared_ptr<KTMovieClip> privateRow(const Value& line, const Value& log, const ObjectPtr& loader, float& height);
};

class XRChatPopupHeaderRoom : public XRChatPopupPrimaryHeader {
    XR_OBJECT(XRChatPopupHeaderRoom, XRChatPopupPrimaryHeader)
protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};

// The room list: the popup lays out its rows, one per room (or "No
// chatrooms"); it holds no chat lines, so no empty chat's row either.
class XRChatPopupHeaderRoomList : public XRChatPopupPrimaryHeader {
    XR_OBJECT(XRChatPopupHeaderRoomList, XRChatPopupPrimaryHeader)
public:
    void populateWithDictionaryAndLoader(const Value&, const ObjectPtr&) override {}
};

class XRChatPopupHeaderContactList : public XRChatPopupSecondaryHeader {
    XR_OBJECT(XRChatPopupHeaderContactList, XRChatPopupSecondaryHeader)
};

// The war form's tab buttons, labelled.
class XRChatPopupHeaderWar : public XRChatPopupHeader {
    XR_OBJECT(XRChatPopupHeaderWar, XRChatPopupHeader)
public:
    void populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) override;
};

// WAR: own-side and other-side rows.
class XRChatPopupHeaderWarVs : public XRChatPopupHeaderWar {
    XR_OBJECT(XRChatPopupHeaderWarVs, XRChatPopupHeaderWar)
public:
    std::string getPlankNameForChatWithDictionary(const Value& line, const Value& dictionary) const override;

protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};

class XRChatPopupHeaderWarEmpire : public XRChatPopupHeaderWar {
    XR_OBJECT(XRChatPopupHeaderWarEmpire, XRChatPopupHeaderWar)
protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};

class XRChatPopupHeaderWarLog : public XRChatPopupHeaderWar {
    XR_OBJECT(XRChatPopupHeaderWarLog, XRChatPopupHeaderWar)
public:
    std::string getPlankNameForChatWithDictionary(const Value&, const Value&) const override { return "plank_war_log"; }
    std::string getEmptyPlank() const override { return "plank_empty_log"; }

protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};

class XRChatPopupHeaderBoss : public XRChatPopupHeader {
    XR_OBJECT(XRChatPopupHeaderBoss, XRChatPopupHeader)
protected:
    void addSubheader(const Value& log, const ObjectPtr& loader) override;
};
