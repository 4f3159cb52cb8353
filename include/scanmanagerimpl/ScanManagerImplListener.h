// What a user of ScanManagerImpl implements to receive its events: the
// service's event first, the death of the operations object second
// (generated from ScanManagerImpl.iface).
#pragma once

#include "scanmanagerimpl/GeneratedScanManagerImplListener.h"
