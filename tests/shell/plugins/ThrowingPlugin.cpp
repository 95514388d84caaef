// A C++ plug-in whose Init lets an exception escape.
#include "shell/QuorvinPlugin.h"

#include <stdexcept>

extern "C" __attribute__((visibility("default"))) int32_t Init(QvUnknown** APlugin)
{
    *APlugin = nullptr;
    throw std::runtime_error("Init is broken");
}
