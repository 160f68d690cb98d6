// The option-ROM helpers that the update library calls: the option-ROM area in flash, the
// version records and image types of an option ROM and of an FLB file, the combination rules,
// the option-ROM builder and backup, and the EEPROM words and VPD fields an option-ROM update
// sets.
#pragma once

#include "xvr/xvrbackup.h"
#include "xvr/xvrcombo.h"
#include "xvr/xvreeprom.h"
#include "xvr/xvrflash.h"
#include "xvr/xvrimagetype.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrversion.h"
#include "xvr/xvrvpd.h"
