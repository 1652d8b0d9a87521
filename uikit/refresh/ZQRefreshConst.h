// The refresh kit's names: the key paths it observes, the user-defaults key
// of the header's last refresh time and the keys of its strings tables.
#pragma once

namespace ZQRefreshConst {

extern const char* const ZQRefreshKeyPathContentOffset;
extern const char* const ZQRefreshKeyPathContentSize;
extern const char* const ZQRefreshKeyPathPanState;

extern const char* const ZQRefreshHeaderLastUpdatedTimeKey;

extern const char* const ZQRefreshHeaderIdleText;
extern const char* const ZQRefreshHeaderPullingText;
extern const char* const ZQRefreshHeaderRefreshingText;

extern const char* const ZQRefreshAutoFooterIdleText;
extern const char* const ZQRefreshAutoFooterRefreshingText;
extern const char* const ZQRefreshAutoFooterNoMoreDataText;

extern const char* const ZQRefreshBackFooterIdleText;
extern const char* const ZQRefreshBackFooterPullingText;
extern const char* const ZQRefreshBackFooterRefreshingText;
extern const char* const ZQRefreshBackFooterNoMoreDataText;

extern const char* const ZQRefreshHeaderLastTimeText;
extern const char* const ZQRefreshHeaderDateTodayText;
extern const char* const ZQRefreshHeaderNoneLastDateText;

}  // namespace ZQRefreshConst
