/*
 * Defines the strings that the refresh views share, once, so that code setting a key and code
 * reading it use the same text. The defaults key and the text keys hold their own names as values,
 * while the key paths hold property names. The pointers are const as well as the characters, so
 * nothing can be reassigned at run time.
 */
#include "uikit/refresh/ZQRefreshConst.h"

namespace ZQRefreshConst {

// Observed key paths are matched by spelling, so these must stay exactly the scroll view's and the
// pan recognizer's property names.
const char* const ZQRefreshKeyPathContentOffset = "contentOffset";
const char* const ZQRefreshKeyPathContentSize = "contentSize";
const char* const ZQRefreshKeyPathPanState = "state";

// Dates are stored under this value, so changing it would make dates saved earlier unreachable.
const char* const ZQRefreshHeaderLastUpdatedTimeKey = "ZQRefreshHeaderLastUpdatedTimeKey";

const char* const ZQRefreshHeaderIdleText = "ZQRefreshHeaderIdleText";
const char* const ZQRefreshHeaderPullingText = "ZQRefreshHeaderPullingText";
const char* const ZQRefreshHeaderRefreshingText = "ZQRefreshHeaderRefreshingText";

const char* const ZQRefreshAutoFooterIdleText = "ZQRefreshAutoFooterIdleText";
const char* const ZQRefreshAutoFooterRefreshingText = "ZQRefreshAutoFooterRefreshingText";
const char* const ZQRefreshAutoFooterNoMoreDataText = "ZQRefreshAutoFooterNoMoreDataText";

const char* const ZQRefreshBackFooterIdleText = "ZQRefreshBackFooterIdleText";
const char* const ZQRefreshBackFooterPullingText = "ZQRefreshBackFooterPullingText";
const char* const ZQRefreshBackFooterRefreshingText = "ZQRefreshBackFooterRefreshingText";
const char* const ZQRefreshBackFooterNoMoreDataText = "ZQRefreshBackFooterNoMoreDataText";

const char* const ZQRefreshHeaderLastTimeText = "ZQRefreshHeaderLastTimeText";
const char* const ZQRefreshHeaderDateTodayText = "ZQRefreshHeaderDateTodayText";
const char* const ZQRefreshHeaderNoneLastDateText = "ZQRefreshHeaderNoneLastDateText";

}  // namespace ZQRefreshConst
