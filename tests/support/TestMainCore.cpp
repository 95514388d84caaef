// Test main for the non-visual libraries: a QCoreApplication, then GoogleTest.
#include "support/SanitizerDefaults.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
