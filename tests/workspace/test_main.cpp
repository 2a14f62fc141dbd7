#include <QCoreApplication>

#include <gtest/gtest.h>

// The command tests start processes, which wants an application object.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
