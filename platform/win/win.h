// Every Windows service of the port.
#pragma once

#include "platform/win/debugout.h"
#include "platform/win/environment.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/handle.h"
#include "platform/win/loader.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/security.h"
#include "platform/win/services.h"
#include "platform/win/text.h"
#include "platform/win/threads.h"
#include "platform/win/timing.h"
