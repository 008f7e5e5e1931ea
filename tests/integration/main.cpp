#include <QCoreApplication>

#include <gtest/gtest.h>

// The client needs an event loop; every test runs on this thread and waits in it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
