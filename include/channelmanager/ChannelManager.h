// ChannelManager: the client of the channel manager service ("orvan.channelManager").
// The class is generated from channelmanager/libchannelmanager/ChannelManager.iface:
// the pattern's lookup, connect, disconnect, deaths and listener slot, each
// event handed to the listener, each operation forwarded. Not connected, an
// operation sends nothing and answers what its declaration's "else" says: the
// ATSC operations and getProgramInfoById print "get mChannelManager Error"
// ("get getProgramInfoById Error", -1), getProgramInfo "getProgramInfo Error";
// the rest answer the zero of their result quietly. Output arguments are then
// left as they were. Both NVOD operations print "Not Implement"
// (NvodServices.cpp).
#pragma once

#include "channelmanager/GeneratedChannelManager.h"
