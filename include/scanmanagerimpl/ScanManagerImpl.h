// ScanManagerImpl: the client of the scan manager service ("orvan.ScanManagerImpl").
// The class is generated from scanmanagerimpl/libscanmanagerimpl/ScanManagerImpl.iface:
// the pattern's lookup, connect, disconnect, deaths and listener slot, the
// event handed to the listener, each operation forwarded unchanged (virtual,
// but setDebugMode). Not connected, each sends nothing and returns what a
// failed transaction leaves: false, 0, or DEAD_OBJECT for _getRegionInfo;
// output arguments are then left as they were.
#pragma once

#include "scanmanagerimpl/GeneratedScanManagerImpl.h"
