/*
 * Keeps the view's size, centre and layer contents in step with its image and offset: the property
 * setters lead to the did-change methods, which work from the current centre.
 */
#include "platform/ui/MKAnnotationView.h"

MKAnnotationView::MKAnnotationView() { enabled_ = true; }

void MKAnnotationView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

void MKAnnotationView::initWithAnnotationReuseIdentifier(const Value& annotation, const Value& reuseIdentifier) {
    initWithFrame(CGRectZero);
    setAnnotation(annotation);
    setReuseIdentifier(reuseIdentifier.isString() ? reuseIdentifier.copy() : Value());
}

void MKAnnotationView::imageDidChange() {
    auto shown = image();
    // Read before the bounds change and put back after it, so the resize leaves the centre where
    // it was.
    const CGPoint centre = center();
    const CGSize size = shown ? shown->size() : CGSizeZero;
    setBounds(CGRect{CGPointZero, size});
    setCenter(centre);
    layer()->setContentsScale(shown ? shown->scale() : 1);
    layer()->setContents(shown ? shown->CGImage() : nullptr);
}

void MKAnnotationView::centerOffsetDidChange(const CGPoint& old) {
    const CGPoint c = center();
    // Applies only the change in offset: from (0, 0) to (0, -15), a centre of (100, 100) becomes
    // (100, 85).
    setCenter(CGPointMake(c.x + centerOffset().x - old.x, c.y + centerOffset().y - old.y));
}

void MKAnnotationView::setSelectedAnimated(bool selected, bool) { setSelected(selected); }

RT_REGISTER(MKAnnotationView);
RT_CLASS_DEFINED(MKAnnotationView)
