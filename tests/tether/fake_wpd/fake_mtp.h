// The device's side of the MTP extension commands that SendCommand carries.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fake_com.h"

namespace tavimero::fakewpd {

// The state of one connection's MTP transaction. The device runs one at a time: a data phase
// that an execute command opened stays open, refusing every other execute, until its end
// command.
struct MtpConversation {
    std::mutex mutex;
    bool open = false;
    bool dataOver = false;  // the phase's short chunk has gone out: nothing more to read
    std::size_t sent = 0;
    std::size_t reads = 0;
    std::size_t writes = 0;
    std::vector<std::uint8_t> received;
    ULONG operation = 0;  // of the execute command that opened the phase
};

// Answers one command of the conversation after the device's script, recording what was sent.
HRESULT answerCommand(Link& link, MtpConversation& conversation, DWORD flags,
                      IPortableDeviceValues* parameters, IPortableDeviceValues** results);

}  // namespace tavimero::fakewpd
