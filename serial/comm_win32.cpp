// The seven operations are the system's own communications functions, declared here with
// their published signatures so the port code needs no system header.
#include "serial/comm_operations.h"

extern "C" {
#define QOR_SYSTEM_DECLARATION(name, result, parameters) __declspec(dllimport) result __stdcall name parameters;
QOR_COMM_OPERATIONS(QOR_SYSTEM_DECLARATION)
#undef QOR_SYSTEM_DECLARATION
}

// Constant: the addresses are the import stubs, resolved when the library is linked.
const CommOperations platformComm = {
#define QOR_SYSTEM_FUNCTION(name, result, parameters) name,
    QOR_COMM_OPERATIONS(QOR_SYSTEM_FUNCTION)
#undef QOR_SYSTEM_FUNCTION
};
