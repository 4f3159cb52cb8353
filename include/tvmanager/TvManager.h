// TvManager: the client of the TV manager service ("orvan.TvManager"). Its
// connection is process-wide: every operation is a class operation that
// connects by itself when there is no connection, so a process may use the
// TV manager without calling connect() and recovers from a service death on
// the next operation. When no connection can be made, each operation returns
// its zero value (false, 0, an empty string, a null pointer) and leaves its
// output arguments as they were. setVelaCommonCommand points into the calling
// thread's data block (at most 256 values), which the thread's next call
// replaces; setChannel and executeShellCmd answer 0 or 1.
//
// The class is generated from tvmanager/libtvmanager/TvManager.iface; the
// connection's lifecycle (ProcessWideConnection.cpp) and the source switches
// (SourceSwitches.cpp) are written by hand.
#pragma once

#include "tvmanager/GeneratedTvManager.h"
