// The network tests run as the program does: the network library's
// services are installed at start-up, before any test.
#include "common/net/unNetworkServices.h"

namespace {

const bool gInstalled = [] {
    InstallNetworkServices();
    return true;
}();

} // namespace
