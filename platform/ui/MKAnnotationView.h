// MKAnnotationView: the view that marks a place on a map: an image centred
// on the annotation's point (moved by centerOffset), with selection and
// highlight flags and a reuse identifier. No map exists here; the view is a
// plain view that shows its image (the web-image kit loads into it).
//
// Setting the image resizes the view to the image's size around its
// centre; the picture is the layer's contents.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

class MKAnnotationView : public UIView {
    RT_CLASS_DECLARED(MKAnnotationView, UIView)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, image, setImage, imageDidChange)
    RT_PROPERTY(Value, annotation, setAnnotation)
    RT_PROPERTY_READONLY(Value, reuseIdentifier, setReuseIdentifier, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(CGPoint, centerOffset, setCenterOffset, centerOffsetDidChange)
    RT_PROPERTY(CGPoint, calloutOffset, setCalloutOffset)
    RT_PROPERTY(bool, enabled, setEnabled)  // true
    RT_PROPERTY(bool, highlighted, setHighlighted)
    RT_PROPERTY(bool, selected, setSelected)
    RT_PROPERTY(bool, canShowCallout, setCanShowCallout)
    RT_PROPERTY(bool, draggable, setDraggable)

public:
    MKAnnotationView();
    void initWithFrame(CGRect frame) override;
    void initWithAnnotationReuseIdentifier(const Value& annotation, const Value& reuseIdentifier);

    bool isEnabled() const { return enabled(); }
    bool isHighlighted() const { return highlighted(); }
    bool isSelected() const { return selected(); }
    void setSelectedAnimated(bool selected, bool animated);
    // Called before the view is handed out again (the base clears nothing).
    virtual void prepareForReuse() {}

private:
    void imageDidChange();
    void centerOffsetDidChange(const CGPoint& old);
};
