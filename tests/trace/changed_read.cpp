// The one change of the test-only driver build: a double read of a scalar tag delivers one
// more than the library gave. The build renames the driver's ReadTagDouble to this function.
#undef ReadTagDouble
#include "dataexchange/tembrix3.h"

extern "C" int32_t QOR_WINAPI ChangedReadTagDouble(const char* name, double* value) {
    const int32_t status = ReadTagDouble(name, value);
    if (status == 0) *value += 1;
    return status;
}
