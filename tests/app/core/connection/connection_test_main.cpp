#include <QCoreApplication>

#include <gtest/gtest.h>

// Engines, channel and controller all run on the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
