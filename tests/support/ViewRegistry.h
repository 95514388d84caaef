// The process-wide registry of views for a scope: a test may empty it and
// register views of its own; afterwards it holds again what it held before,
// so that the next test of the program finds the views it found.
#pragma once

#include "shell/base/unViews.h"

#include <utility>
#include <vector>

class TViewRegistryRestorer
{
public:
    TViewRegistryRestorer()
    {
        for (int i = 0; i < ViewDescriptors().GetCount(); ++i)
            FSaved.emplace_back(ViewDescriptors().Items(i)->FOrder, ViewDescriptors().Items(i)->FViewClass);
    }
    ~TViewRegistryRestorer()
    {
        ViewDescriptors().Clear();
        // Added in their order: equal orders keep it.
        for (const auto& [order, viewClass] : FSaved)
            ViewDescriptors().Add(order, viewClass);
    }
    TViewRegistryRestorer(const TViewRegistryRestorer&) = delete;
    TViewRegistryRestorer& operator=(const TViewRegistryRestorer&) = delete;

private:
    std::vector<std::pair<int, const TViewClass*>> FSaved;
};
