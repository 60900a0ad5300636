#pragma once
// Small clips that many screens' layouts use around a single child, bound to
// their library symbols by class name. Each reaches its children by instance
// name and adds no behaviour of its own.
//
//   XRHolderWrapper             holder       (a holder for a loaded picture)
//   XRArrowContainer            arrow        (an edge hint or paging arrow)
//   XRButtonGroupYesNo          yes_btn, no_btn (each with its label at "btn|txt")
//   XRGenericPopupContentsTop   close_btn    (the top bar of generic popups)
//   XRSortButton                info_txt_wrapper (a label wrapper with "txt")

#include <memory>

#include "framework/display/clip/KTCustomType.h"
#include "platform/foundation/Properties.h"

class XRHolderWrapper : public KTCustomType {
    XR_OBJECT(XRHolderWrapper, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
};

class XRArrowContainer : public KTCustomType {
    XR_OBJECT(XRArrowContainer, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow)
};

class XRButtonGroupYesNo : public KTCustomType {
    XR_OBJECT(XRButtonGroupYesNo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, yes_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, no_btn)
};

class XRGenericPopupContentsTop : public KTCustomType {
    XR_OBJECT(XRGenericPopupContentsTop, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close_btn)
};

class XRSortButton : public KTCustomType {
    XR_OBJECT(XRSortButton, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_txt_wrapper)
};
