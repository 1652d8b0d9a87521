// ZEZIVeltoSDKShareInfo: a share request the game hands to the facade, which
// passes it to the channel adapter when it can share. The aggregator itself
// reads none of it.
//
// A plain record; used on the main thread.
#pragma once

#include "platform/runtime/Object.h"

class ZEZIVeltoSDKShareInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoSDKShareInfo, NSObject)
    RT_PROPERTY(float, width, setWidth)
    RT_PROPERTY(float, height, setHeight)
    RT_PROPERTY_COPY(type, setType, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(content, setContent, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(imgPath, setImgPath, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(filePath, setFilePath, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(imgUrl, setImgUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sencetype, setSencetype, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(shareTo, setShareTo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(extenal, setExtenal, rt::objectTypeCode("NSString"))
};
