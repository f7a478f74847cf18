// Closing, from the server's side, the TCP connection a request arrived on, before any answer is
// written: what a peer sees when a server or a proxy resets it mid-request.
#ifndef VANTREL_TESTS_SUPPORT_DROP_CONNECTION_H_
#define VANTREL_TESTS_SUPPORT_DROP_CONNECTION_H_

namespace vantrel::testing {

// Shuts down the process's IPv4 socket whose local and peer ports are these (found among the
// process's descriptors by its two addresses). Does nothing when there is none.
void DropConnection(int local_port, int remote_port);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_DROP_CONNECTION_H_
