#include "fake_mtp.h"

namespace tavimero::fakewpd {

HRESULT answerCommand(const std::wstring&, MtpConversation&, DWORD, IPortableDeviceValues* parameters,
                      IPortableDeviceValues**) {
    recordCommand(contentsOf(parameters));
    return E_NOTIMPL;
}

}  // namespace tavimero::fakewpd
