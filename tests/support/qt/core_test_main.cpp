#include <QCoreApplication>

#include <gtest/gtest.h>

// Everything under test answers through the Qt event loop, so the tests run inside an
// application and wait in its loop on this thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
