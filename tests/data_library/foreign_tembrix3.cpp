// A stand-in for a foreign installation's library: the simulator's store behind the 31
// functions, with nothing of its control interface exported.
#include "standins/tembrix3/tembrix3_control.h"
#undef SIM_API
#define SIM_API
#include "standins/tembrix3/tembrix3_sim.cpp"
