// What a user of ChannelManager implements to receive its events: the death
// of the operations object first, then the events of IChannelManagerClient
// (generated from ChannelManager.iface).
#pragma once

#include "channelmanager/GeneratedChannelManagerListener.h"
