/*
 * Registers the key mapping as a class operation, so it can be reached by name without an
 * instance.
 */
#include "channel/core/ZQSubViewModel.h"

Value ZQSubViewModel::kv_replacedKeyFromPropertyName() { return Value::dictionary({{"xiaohao_id", "id"}}); }

RT_REGISTER(ZQSubViewModel,
            RT_CLASS_OP("kv_replacedKeyFromPropertyName", &ZQSubViewModel::kv_replacedKeyFromPropertyName));
RT_CLASS_DEFINED(ZQSubViewModel)
