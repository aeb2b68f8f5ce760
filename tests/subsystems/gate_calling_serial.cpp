// A gate source that opens a port: the gates subsystem may not call into serial, so its
// link check must refuse this file.
#include "serial/serial_port.h"

int32_t ProbeGateOpeningAPort() {
    PortHandle handle{};
    return OpenPort("COM1", PortSettings{}, 0, &handle);
}
