#include "channel/screens/DUVHelperBtn.h"

#include "platform/foundation/Format.h"

std::shared_ptr<DUVHelperBtn> DUVHelperBtn::shared() {
    // Made once and never released (on the main thread, like every use).
    static auto* button = new std::shared_ptr<DUVHelperBtn>(makeView<DUVHelperBtn>());
    return *button;
}

void DUVHelperBtn::hide() { NSLog("DUVHelperBtn: the helper button is a stand-in in this build; nothing to hide"); }

RT_REGISTER(DUVHelperBtn);
