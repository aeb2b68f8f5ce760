// Imports the simulator's control interface at link time, for the import-table check to find.
#include "standins/tembrix3/tembrix3_control.h"

int main() {
    SimReset();
    return SimCallCount();
}
