#pragma once
// Typing straight into a label: one process-wide, invisible text field
// whose every keystroke is mirrored into a KTLabel at once. A black panel
// backs the keyboard, a tap anywhere outside ends the entry, and Return
// delivers the text to a (target, handler name, parameters) callback.
// Main thread only; only one label is edited at a time.
//
//     KTInputLabel::sharedInputLabel()->startInputForCurrentLabelWithTargetAndSelector(
//         label, screen, "nameEntered:params:");

#include "framework/ui/text/KTLabel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/scenegraph/Actions.h"
#include "platform/views/TextInput.h"

#include <memory>
#include <string>

class KTInputLabel : public Object, public views::TextFieldDelegate {
    XR_OBJECT(KTInputLabel, Object)
public:
    KTInputLabel() = default;
    ~KTInputLabel() override;

    // The one instance, made on first use.
    static std::shared_ptr<KTInputLabel> sharedInputLabel();
    // Warms the keyboard up: an entry for a throw-away label, ended at once.
    static void preload();
    // Drops the instance (tests).
    static void resetShared();

    bool init();
    void setDefaults();

    void startInputForCurrentLabelWithTargetAndSelector(const std::shared_ptr<KTLabel>& label, const ObjectPtr& target,
                                                        const std::string& selector);
    void startInputForCurrentLabelWithTargetAndSelectorWithParams(const std::shared_ptr<KTLabel>& label,
                                                                  const ObjectPtr& target, const std::string& selector,
                                                                  const Value& params);
    void startInputForCurrentLabelWithTargetAndSelectorAndClearLabelOnExitWithParams(
        const std::shared_ptr<KTLabel>& label, const ObjectPtr& target, const std::string& selector, bool clearOnExit,
        const Value& params);
    void resign();

    void keyboardWillShow(const Value& userInfo);
    void keyboardWillBeHidden(const Value& userInfo);
    void keyboardWasHidden(const Value& userInfo);

    std::optional<bool> textFieldShouldReturn(views::TextField& field) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(views::TextField& field, views::TextRange range,
                                                                 const std::string& text) override;
    void textFieldDidEndEditing(views::TextField& field) override;

    static sg::ActionIntervalPtr getEntryActionTo(sg::Point point);
    static sg::ActionIntervalPtr getEntryScrollTo(sg::Point point);
    static sg::ActionIntervalPtr getExitActionTo(sg::Point point);
    static sg::ActionIntervalPtr getExitScrollTo(sg::Point point);

    // ---- fields ----
    bool clearLabelOnExit = true;
    std::string defaultInput;
    const std::shared_ptr<views::View>& interceptView() const { return interceptView_; }
    const std::shared_ptr<views::View>& blackView() const { return blackView_; }
    const std::shared_ptr<views::TextField>& inputText() const { return inputText_; }
    const std::shared_ptr<KTLabel>& currentLabel() const { return currentLabel_; }

private:
    void stopObserving();

    std::shared_ptr<views::View> interceptView_;
    std::shared_ptr<views::View> blackView_;
    std::shared_ptr<views::TextField> inputText_;
    std::shared_ptr<views::TapGestureRecognizer> tapRecognizer_;
    std::shared_ptr<KTLabel> currentLabel_;
    Value currentParams_;
    ObjectPtr currentTarget_;
    std::string currentSelector_;
    std::vector<ObserverId> observers_;
};
