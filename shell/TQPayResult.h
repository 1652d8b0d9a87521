// TQPayResult: an order of the game page, filled from the page's JSON object
// by MPModel, like TQRoleResult (texts in Values; "xinServerId" also through
// the undefined-key entry). A "Money" sent as a JSON number keeps its decimals.
//
// Main thread only.
#pragma once

#include "shell/MPModel.h"

#define TQ_TEXT(name, setter) RT_PROPERTY_COPY(name, setter, rt::objectTypeCode("NSString"))

class TQPayResult : public MPModel {
    RT_CLASS_DECLARED(TQPayResult, MPModel)
    TQ_TEXT(gameId, setGameId)
    TQ_TEXT(Money, setMoney)
    TQ_TEXT(PartyName, setPartyName)
    TQ_TEXT(ProductCount, setProductCount)
    TQ_TEXT(ProductDec, setProductDec)
    TQ_TEXT(ProductId, setProductId)
    TQ_TEXT(ProductName, setProductName)
    TQ_TEXT(RoleId, setRoleId)
    TQ_TEXT(RoleLevel, setRoleLevel)
    TQ_TEXT(RoleName, setRoleName)
    TQ_TEXT(RoleVip, setRoleVip)
    TQ_TEXT(ServerId, setServerId)
    TQ_TEXT(ServerName, setServerName)
    TQ_TEXT(account, setAccount)
    TQ_TEXT(ExtInfo, setExtInfo)
    TQ_TEXT(CurrencyName, setCurrencyName)
    TQ_TEXT(Balance, setBalance)
    TQ_TEXT(ExchangeRate, setExchangeRate)
    TQ_TEXT(payWayId, setPayWayId)
    TQ_TEXT(xinServerId, setXinServerId)

    void setValueForUndefinedKey(const Value& value, std::string_view key) override;
    static std::shared_ptr<TQPayResult> withDictionary(const Value& dictionary) {
        return std::static_pointer_cast<TQPayResult>(initWithDictionary(staticClass(), dictionary));
    }
};

#undef TQ_TEXT
