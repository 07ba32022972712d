// Connection manager and packet-connection layer: the part the race uses.
// Stand-in until the manager is built: there are no connections to close.
#pragma once

// Closes every open connection (nothing when the manager never started).
void restorepacketlayer();
