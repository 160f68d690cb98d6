// Units of the diagnostics that the family tests call and that are not part of this build yet.
// Each unit replaces its definitions here when it arrives.
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnpendingtests.h"
#include "dgn/src/dgnrecordservices.h"
#include "pax/src/paxslots.h"
