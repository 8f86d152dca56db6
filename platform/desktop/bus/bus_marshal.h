// Between the bus library's messages and BusValue: what goes into a message and what is
// read out of one. Inside the bus layer only.
#pragma once

#include <systemd/sd-bus.h>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_value.h"

namespace desktop {

// Appends each value; a negative errno when the message does not take one.
int AppendValues(sd_bus_message* Message, const BusValues& Values);

// The arguments of Message, descriptors duplicated into values of their own. A message
// that cannot be read gives as many as could be.
BusValues ReadValues(sd_bus_message* Message);

// The message's header and arguments.
BusMessage ReadMessage(sd_bus_message* Message);

}  // namespace desktop
