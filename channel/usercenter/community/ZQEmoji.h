// ZQEmoji: one entry of the emoji keyboard: the characters shown and
// inserted (image) and the same emoji in escape-coded form (text). A plain
// value object.
#pragma once

#include "platform/runtime/ObjectBinding.h"

class ZQEmoji : public NSObject {
    RT_CLASS_DECLARED(ZQEmoji, NSObject)
    RT_PROPERTY_COPY(image, setImage, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(text, setText, rt::objectTypeCode("NSString"))
};
