#include <gtest/gtest.h>

#include <QCoreApplication>

// The session code answers through the Qt event loop, so tests run inside an application.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
